// A batch on a thread of its own, started from the window and reporting back to it.
#include "batch_runner.h"

#include "code_file.h"

#include <chrono>
#include <new>
#include <system_error>

BatchRunner::BatchRunner(QObject *parent) : QObject(parent) {}

BatchRunner::~BatchRunner()
{
    m_cancel = true;
    if (m_thread.joinable())
        m_thread.join();
}

bool BatchRunner::start(const BatchRequest &request)
{
    if (m_running)
        return false;
    m_file = std::make_unique<CodeFile>();
    m_running = true;
    m_cancel = false;
    try {
        m_thread = std::thread([this, request] { work(request); });
    } catch (const std::system_error &) {
        // No thread to be had: the batch runs here, without its progress.
        work(request);
    } catch (const std::bad_alloc &) {
        work(request);
    }
    return true;
}

void BatchRunner::work(const BatchRequest &request)
{
    using Clock = std::chrono::steady_clock;
    constexpr auto kEvery = std::chrono::milliseconds(40);
    BatchEnvironment environment = m_environment;
    Clock::time_point lastTold;
    int lastStage = -1;
    environment.progress = [&, observe = m_environment.progress](
                               ProgressStage stage, std::int64_t done, std::int64_t total) {
        // The window is told of a new stage at once, otherwise now and then.
        const Clock::time_point now = Clock::now();
        if (int(stage) != lastStage || now - lastTold >= kEvery) {
            lastStage = int(stage);
            lastTold = now;
            try {
                QMetaObject::invokeMethod(
                    this, [this, stage, done, total] { emit progressed(stage, done, total); },
                    Qt::QueuedConnection);
            } catch (const std::bad_alloc &) {
                // Told at the next report.
            }
        }
        if (observe)
            observe(stage, done, total);
        return !m_cancel;
    };
    const BatchOutcome outcome = runBatch(*m_file, request, environment);
    // The window must learn of the end, or no batch could follow: the batch
    // has let its memory go, and a failure here is tried again.
    for (;;) {
        try {
            QMetaObject::invokeMethod(
                this,
                [this, outcome] {
                    if (m_thread.joinable())
                        m_thread.join();
                    m_running = false;
                    emit finished(outcome);
                },
                Qt::QueuedConnection);
            return;
        } catch (const std::bad_alloc &) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

void BatchRunner::closeFile()
{
    if (!m_running)
        m_file.reset();
}
