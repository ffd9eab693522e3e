// The window's side of a batch: starting it, its progress window, stopping it, its outcome message.
#ifndef BATCH_CONTROLLER_H
#define BATCH_CONTROLLER_H

#include "batch.h"

#include <QObject>
#include <QTimer>

#include <memory>

class BatchRunner;
class QDialog;
class QProgressBar;
class QProgressDialog;
class QWidget;

// Starts the form's batches on a BatchRunner and shows what comes of them:
// after a short delay a progress window whose 取消 stops the batch, as
// closing the form's window or Escape in it do; then the outcome message,
// after which the batch's file is closed. A failed allocation on this side
// ends neither the batch nor the program: memory held back for the purpose
// is let go so that a message can still be shown.
class BatchController : public QObject
{
    Q_OBJECT

public:
    // messageParent: the outcome messages' parent.
    explicit BatchController(QWidget *messageParent);
    ~BatchController() override;

    // The form's window: the progress window's parent, and closing it or
    // Escape in it stops a running batch.
    void watch(QDialog *window);

    // What the batches take from their surroundings; tests replace parts.
    // Each batch takes a copy as it starts. Its progress callback, when set,
    // is told on the batch's own thread, as it happens.
    BatchEnvironment &environment() { return m_environment; }
    // How long a batch runs before it shows its progress.
    void setProgressDelay(int milliseconds) { m_progressDelayMs = milliseconds; }
    // Whether a progress window is still to be shown once the delay is over.
    bool progressPending() const { return m_progressDelay.isActive(); }
    // From a start until its outcome message has been dismissed.
    bool underWay() const;

    // Starts a batch, unless one is under way: a button or Enter pressed
    // meanwhile does nothing.
    void start(const BatchRequest &request);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showProgress();
    void makeProgressWindow();
    void showProgressOf(ProgressStage stage, qint64 done, qint64 total);
    void updateProgressWindow(ProgressStage stage, qint64 done, qint64 total);
    void cancelBatch();
    void report(const BatchOutcome &outcome);

    QWidget *m_messageParent;
    QDialog *m_window = nullptr;
    BatchRunner *m_runner;
    BatchEnvironment m_environment;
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
