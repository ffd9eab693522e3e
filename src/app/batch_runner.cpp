// A batch on a thread of its own, started from the window and reporting back to it.
#include "batch_runner.h"

#include "code_file.h"

#include <chrono>
#include <new>
#include <system_error>

BatchRunner::BatchRunner(QObject *parent) : QObject(parent) {}

BatchRunner::~BatchRunner()
{
    m_stop.request();
    if (m_thread.joinable())
        m_thread.join();
}

bool BatchRunner::start(BatchRequest request, BatchEnvironment environment)
{
    if (m_running)
        return false;
    m_file = std::make_unique<CodeFile>();
    m_running = true;
    m_stop.reset();
    environment.stop = &m_stop;
    // Kept here while the thread takes a copy, for when it cannot start.
    auto job = [this, request = std::move(request),
                environment = std::move(environment)]() mutable { work(request, environment); };
    try {
        m_thread = std::thread(job);
    } catch (const std::system_error &) {
        // No thread to be had: the batch runs here, without its progress.
        job();
    } catch (const std::bad_alloc &) {
        job();
    }
    return true;
}

void BatchRunner::work(const BatchRequest &request, BatchEnvironment &environment)
{
    using Clock = std::chrono::steady_clock;
    constexpr auto kEvery = std::chrono::milliseconds(40);
    Clock::time_point lastTold;
    int lastStage = -1;
    environment.progress = [&, observe = std::move(environment.progress)](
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
