// A batch on a thread of its own, started from the window and reporting back to it.
#include "batch_runner.h"

#include "code_file.h"

#include <new>
#include <system_error>
#include <utility>

BatchRunner::BatchRunner(QObject *parent) : QObject(parent)
{
    m_looker.setInterval(kLookEveryMs);
    connect(&m_looker, &QTimer::timeout, this, &BatchRunner::look);
}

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
    {
        const std::lock_guard<std::mutex> held(m_mutex);
        m_shared = Shared();
    }
    environment.stop = &m_stop;
    m_looker.start();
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
    environment.progress = [this, observe = std::move(environment.progress)](
                               ProgressStage stage, std::int64_t done, std::int64_t total) {
        {
            const std::lock_guard<std::mutex> held(m_mutex);
            m_shared.progress = Progress{stage, done, total}; // the latest wins
        }
        if (observe)
            observe(stage, done, total);
    };
    BatchOutcome outcome = runBatch(*m_file, request, environment);
    // The outcome's text was made on this thread: it is moved under the
    // mutex and read only under it.
    const std::lock_guard<std::mutex> held(m_mutex);
    m_shared.outcome = std::move(outcome);
}

void BatchRunner::look()
{
    std::optional<Progress> progress;
    std::optional<BatchOutcome> outcome;
    {
        const std::lock_guard<std::mutex> held(m_mutex);
        progress = std::exchange(m_shared.progress, std::nullopt);
        outcome = std::exchange(m_shared.outcome, std::nullopt);
    }
    if (progress)
        emit progressed(progress->stage, progress->done, progress->total);
    if (!outcome)
        return;
    m_looker.stop();
    if (m_thread.joinable())
        m_thread.join();
    m_running = false;
    emit finished(*outcome);
}

void BatchRunner::closeFile()
{
    if (!m_running)
        m_file.reset();
}
