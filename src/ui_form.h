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
    QLabel *label;
    QLabel *label_2;
    QLabel *label_3;
    QLabel *label_4;
    QLabel *label_5;
    QLabel *label_6;
    QPushButton *pushButton2;
    QLineEdit *lineEdit21;
    QLineEdit *lineEdit22;
    QLineEdit *lineEdit31;
    QLineEdit *lineEdit32;
    QLabel *label_7;
    QLabel *label_8;
    QLineEdit *lineEdit11;
    QLineEdit *lineEdit12;
    QLabel *label_9;
    QPushButton *pushButton1;
    QPushButton *pushButton3;
    QLineEdit *lineEdit42;
    QLabel *label_10;
    QLabel *label_11;
    QLineEdit *lineEdit41;
    QLabel *label_12;
    QPushButton *pushButton4;
    QLineEdit *lineEdit33;
    QLabel *label_13;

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

    BatchController *m_batches;
};

#endif
