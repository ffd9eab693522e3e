// A second thread for every other run of a batch's work.
#ifndef RUN_WORKER_H
#define RUN_WORKER_H

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

// Does work on one run at a time, on a thread of its own, while the thread
// that submitted it does another: the runs of a batch are taken in turn.
template <typename Run> class RunWorker
{
public:
    explicit RunWorker(std::function<void(Run &)> work)
        : m_work(std::move(work)), m_thread([this] { loop(); })
    {
    }
    ~RunWorker()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    void submit(Run &run)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_job = &run;
        }
        m_changed.notify_all();
    }
    // Waits until the run submitted last is done.
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_job == nullptr; });
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_job || m_stopping; });
            if (m_stopping)
                return;
            Run *const job = m_job;
            lock.unlock();
            m_work(*job);
            lock.lock();
            m_job = nullptr;
            m_changed.notify_all();
        }
    }

    std::function<void(Run &)> m_work;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Run *m_job = nullptr;
    bool m_stopping = false;
    std::thread m_thread;
};

#endif
