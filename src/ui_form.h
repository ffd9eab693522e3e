// The generator form: its widgets and its batches.
#ifndef UI_FORM_H
#define UI_FORM_H

#include "batch.h"

#include <QWidget>

#include <functional>

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;

// The generator form: builds the widgets on the dialog, keeps a pointer to
// each under its object name, and runs a batch for each start button. It
// is never shown itself; it is the parent of the outcome messages.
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

    // What the batches take from their surroundings; tests replace parts.
    // Its progress callback, when set, is told of a batch's progress on the
    // batch's own thread, as it happens.
    BatchEnvironment &batchEnvironment() { return m_environment; }
    // How long a batch runs before it shows its progress.
    void setProgressDelay(int milliseconds) { m_progressDelayMs = milliseconds; }

public slots:
    void creat1();
    void creat2();
    void creat3();
    void creat4();

public:
    void run(const QString &codenumpa, const QString &codecountpa, const QByteArray &value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void runAndReport(const BatchRequest &request);
    void startOnEnter(std::initializer_list<QLineEdit *> fields, void (Ui_Form::*action)());

    BatchEnvironment m_environment;
    QDialog *m_dialog = nullptr;
    int m_progressDelayMs = 500;
    bool m_closedDuringBatch = false;
    std::function<void()> m_cancel; // stops the running batch; empty when none runs
};

#endif
