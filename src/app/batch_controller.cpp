// The window's side of a batch: starting it, its progress window, stopping it, its outcome message.
#include "batch_controller.h"

#include "batch_runner.h"
#include "code_file.h"
#include "outcome_message.h"

#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>

#include <new>

namespace
{

// Address space held back: let go when memory runs out, so that the
// message can still be made and shown. Never touched, it costs no memory.
constexpr std::size_t kReserve = std::size_t(32) << 20;

std::unique_ptr<char[]> reserve()
{
    return std::unique_ptr<char[]>(new (std::nothrow) char[kReserve]);
}

} // namespace

BatchController::BatchController(QWidget *messageParent)
    : QObject(messageParent), m_messageParent(messageParent), m_runner(new BatchRunner(this)),
      m_reserve(reserve())
{
    connect(m_runner, &BatchRunner::progressed, this, &BatchController::showProgressOf);
    connect(m_runner, &BatchRunner::finished, this, &BatchController::report);
    m_progressDelay.setSingleShot(true);
    connect(&m_progressDelay, &QTimer::timeout, this, &BatchController::showProgress);
}

// The progress window goes first; the runner, a child, then waits for its
// batch.
BatchController::~BatchController() = default;

void BatchController::watch(QDialog *window)
{
    m_window = window;
    window->installEventFilter(this);
}

bool BatchController::underWay() const
{
    return m_runner->isRunning() || m_reporting;
}

void BatchController::start(const BatchRequest &request)
{
    if (underWay())
        return;
    try {
        if (!m_runner->start(request, m_environment))
            return;
    } catch (const std::bad_alloc &) {
        report(BatchOutcome{BatchOutcome::Kind::OutOfMemory, 0, QString()});
        return;
    }
    m_cancelled = false;
    m_closedDuringBatch = false;
    // Progress shows only for a batch that takes a moment.
    if (m_progressDelayMs <= 0)
        showProgress();
    else
        m_progressDelay.start(m_progressDelayMs);
}

void BatchController::showProgress()
{
    if (!m_runner->isRunning() || m_cancelled)
        return;
    try {
        makeProgressWindow();
    } catch (const std::bad_alloc &) {
        // No memory for the window: the batch runs on without it.
        m_reserve.reset();
        m_progress.reset();
        m_bar = nullptr;
    }
}

void BatchController::makeProgressWindow()
{
    // Not modal: a window under a modal one is not told when the window
    // system closes it, and closing the window must stop the batch. A
    // second batch waits for this one all the same.
    m_progress = std::make_unique<QProgressDialog>(m_window);
    if (m_window)
        m_progress->setWindowTitle(m_window->windowTitle());
    // Enter must not stop a batch: only this button, Escape or closing the
    // progress window do. The dialog's own button is kept: one put in its
    // place would leave a second Escape shortcut behind, and two make Escape
    // do nothing.
    m_progress->setCancelButtonText(QStringLiteral("取消"));
    if (auto *cancel = m_progress->findChild<QPushButton *>())
        cancel->setAutoDefault(false);
    // The bar is set directly: the dialog's own setValue shows the dialog on
    // a timer of its own, and runs the event loop where the dialog is modal.
    m_bar = new QProgressBar;
    m_bar->setRange(0, 1000);
    m_progress->setBar(m_bar);
    m_progress->setAutoReset(false);
    m_progress->setAutoClose(false);
    m_progress->setLabelText(QStringLiteral("已生成0个"));
    // Escape cancels through the dialog's shortcut, or, before the dialog
    // is active, by rejecting it.
    connect(m_progress.get(), &QProgressDialog::canceled, this, &BatchController::cancelBatch);
    connect(m_progress.get(), &QDialog::rejected, this, &BatchController::cancelBatch);
    m_progress->show();
}

void BatchController::showProgressOf(ProgressStage stage, qint64 done, qint64 total)
{
    // Once cancelled, the window stays down while the batch stops.
    if (!m_progress || m_cancelled)
        return;
    try {
        updateProgressWindow(stage, done, total);
    } catch (const std::bad_alloc &) {
        // The texts wait for the next report.
    }
}

void BatchController::updateProgressWindow(ProgressStage stage, qint64 done, qint64 total)
{
    m_progress->setLabelText(stage == ProgressStage::Reading
                                 ? QStringLiteral("正在读取%1…").arg(CodeFile::fileName())
                                 : QStringLiteral("已生成%1个").arg(done));
    m_bar->setValue(total > 0 ? static_cast<int>(1000.0 * double(done) / double(total)) : 0);
}

void BatchController::cancelBatch()
{
    m_cancelled = true;
    m_runner->cancel();
}

void BatchController::report(const BatchOutcome &outcome)
{
    m_progressDelay.stop();
    m_progress.reset();
    if (outcome.kind == BatchOutcome::Kind::OutOfMemory)
        m_reserve.reset();
    // A window closed during the batch wants no message; its batch has
    // stopped after its last whole code.
    if (!m_closedDuringBatch) {
        m_reporting = true;
        try {
            const OutcomeMessage message = outcomeMessage(outcome);
            if (message.isWarning)
                QMessageBox::warning(m_messageParent, message.title, message.text);
            else
                QMessageBox::information(m_messageParent, message.title, message.text);
        } catch (const std::bad_alloc &) {
            // The window's own memory ran out: said if it can be, and the
            // program goes on; the file is as the batch left it.
            m_reserve.reset();
            try {
                const OutcomeMessage message =
                    outcomeMessage(BatchOutcome{BatchOutcome::Kind::OutOfMemory, 0, QString()});
                QMessageBox::warning(m_messageParent, message.title, message.text);
            } catch (const std::bad_alloc &) {
            }
        }
        m_reporting = false;
    }
    // The file closes here, once the message has been dismissed.
    m_runner->closeFile();
    if (!m_reserve)
        m_reserve = reserve();
}

bool BatchController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && m_runner->isRunning()) {
        // Closing the window stops its batch; the runner waits for it.
        if (event->type() == QEvent::Close) {
            m_closedDuringBatch = true;
            cancelBatch();
        }
        // Escape stops the batch, not the program, before its progress shows.
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            cancelBatch();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
