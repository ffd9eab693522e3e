// A second thread for the runs of a batch's work that the first hands it.
#ifndef RUN_WORKER_H
#define RUN_WORKER_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

// Works on runs, in the order given, on a thread of its own, while the
// thread that handed them over goes on with its own work: that thread
// gives it a run while it has few queued, and does the run itself
// otherwise, so that both stay busy whichever part of the work is larger.
template <typename Run> class RunWorker
{
public:
    // Runs queued or being worked on before the thread that hands them over
    // does a run itself.
    static constexpr std::size_t kDepth = 8;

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
    RunWorker(const RunWorker &) = delete;
    RunWorker &operator=(const RunWorker &) = delete;

    // Whether another run may be handed over now.
    bool hasRoom()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_queued.size() < kDepth;
    }
    void submit(Run &run)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_queued.push_back(&run);
        }
        m_changed.notify_all();
    }
    // The oldest run that is done, taken back; nullptr when none is yet, or
    // when wait is set, only when none is left at all.
    Run *takeDone(bool wait)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (wait)
            m_changed.wait(lock, [this] { return m_done > 0 || m_queued.empty(); });
        if (m_done == 0)
            return nullptr;
        Run *const run = m_queued.front();
        m_queued.pop_front();
        --m_done;
        return run;
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_stopping || m_queued.size() > m_done; });
            if (m_stopping)
                return;
            Run *const run = m_queued[m_done];
            lock.unlock();
            m_work(*run);
            lock.lock();
            ++m_done;
            m_changed.notify_all();
        }
    }

    std::function<void(Run &)> m_work;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Run *> m_queued; // oldest first; the first m_done of them are done
    std::size_t m_done = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

#endif
