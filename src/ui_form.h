// The generator form: its widgets and its batches.
#ifndef UI_FORM_H
#define UI_FORM_H

#include "batch.h"

#include <QTimer>
#include <QWidget>

#include <memory>

class BatchRunner;
class QDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QProgressDialog;
class QPushButton;

// The generator form: builds the widgets on the dialog, keeps a pointer to
// each under its object name, and starts a batch for each start button on
// its BatchRunner, showing the batch's progress and its outcome. It is
// never shown itself; it is the parent of the outcome messages.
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
    ~Ui_Form() override;

    // What the batches take from their surroundings; tests replace parts.
    // Its progress callback, when set, is told of a batch's progress on the
    // batch's own thread, as it happens.
    BatchEnvironment &batchEnvironment();
    // How long a batch runs before it shows its progress.
    void setProgressDelay(int milliseconds) { m_progressDelayMs = milliseconds; }
    // From a start until its outcome message has been dismissed.
    bool batchUnderWay() const;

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
    void start(const BatchRequest &request);
    void startOnEnter(std::initializer_list<QLineEdit *> fields, void (Ui_Form::*action)());
    // Failures to allocate on the window's side of a batch end neither the
    // batch nor the program.
    void showProgress();
    void makeProgressWindow();
    void showProgressOf(ProgressStage stage, qint64 done, qint64 total);
    void updateProgressWindow(ProgressStage stage, qint64 done, qint64 total);
    void cancelBatch();
    void report(const BatchOutcome &outcome);

    BatchRunner *m_runner;
    QDialog *m_dialog = nullptr;
    int m_progressDelayMs = 500;
    QTimer m_progressDelay;
    std::unique_ptr<QProgressDialog> m_progress;
    QProgressBar *m_bar = nullptr;     // m_progress's
    bool m_cancelled = false;          // the running batch was told to stop
    bool m_closedDuringBatch = false;  // and wants no message
    bool m_reporting = false;          // its outcome message is up
    std::unique_ptr<char[]> m_reserve; // let go when memory runs out
};

#endif
