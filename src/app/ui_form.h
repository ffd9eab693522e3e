// The generator form: its widgets, their texts and the actions of its buttons.
#ifndef UI_FORM_H
#define UI_FORM_H

#include "batch.h"

#include <QWidget>

class BatchController;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;

// The generator form: builds the widgets on the dialog, keeps a pointer to
// each under its object name, and asks its BatchController to start a batch
// for each start button. It is never shown itself; it is the parent of the
// outcome messages.
class Ui_Form : public QWidget
{
    Q_OBJECT

public:
    QLabel *label = nullptr;
    QLabel *label_2 = nullptr;
    QLabel *label_3 = nullptr;
    QLabel *label_4 = nullptr;
    QLabel *label_5 = nullptr;
    QLabel *label_6 = nullptr;
    QPushButton *pushButton2 = nullptr;
    QLineEdit *lineEdit21 = nullptr;
    QLineEdit *lineEdit22 = nullptr;
    QLineEdit *lineEdit31 = nullptr;
    QLineEdit *lineEdit32 = nullptr;
    QLabel *label_7 = nullptr;
    QLabel *label_8 = nullptr;
    QLineEdit *lineEdit11 = nullptr;
    QLineEdit *lineEdit12 = nullptr;
    QLabel *label_9 = nullptr;
    QPushButton *pushButton1 = nullptr;
    QPushButton *pushButton3 = nullptr;
    QLineEdit *lineEdit42 = nullptr;
    QLabel *label_10 = nullptr;
    QLabel *label_11 = nullptr;
    QLineEdit *lineEdit41 = nullptr;
    QLabel *label_12 = nullptr;
    QPushButton *pushButton4 = nullptr;
    QLineEdit *lineEdit33 = nullptr;
    QLabel *label_13 = nullptr;

    void setupUi(QDialog *Form);
    void retranslateUi(QDialog *Form);

    Ui_Form();

    // The window's side of the batches: their surroundings, progress and
    // outcome.
    BatchController &batches() { return *m_batches; }

public slots:
    void creat1();
    void creat2();
    void creat3();
    void creat4();

public:
    void run(const QString &codenumpa, const QString &codecountpa, const QByteArray &value);

private:
    void startOnEnter(std::initializer_list<QLineEdit *> fields, void (Ui_Form::*action)());

    BatchController *m_batches = nullptr;
};

#endif
