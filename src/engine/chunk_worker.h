// A second thread for the chunks of a batch's work that the first hands it.
#ifndef CHUNK_WORKER_H
#define CHUNK_WORKER_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

// Works on chunks, in the order given, on a thread of its own, while the
// thread that handed them over goes on with its own work: that thread
// gives it a chunk while it has few queued, and does the chunk itself
// otherwise, so that both stay busy whichever part of the work is larger.
template <typename Chunk> class ChunkWorker
{
public:
    // Chunks queued or being worked on before the thread that hands them over
    // does a chunk itself.
    static constexpr std::size_t kDepth = 8;

    explicit ChunkWorker(std::function<void(Chunk &)> work)
        : m_work(std::move(work)), m_thread([this] { loop(); })
    {
    }
    ~ChunkWorker()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    ChunkWorker(const ChunkWorker &) = delete;
    ChunkWorker &operator=(const ChunkWorker &) = delete;

    // Whether another chunk may be handed over now.
    bool hasRoom()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_queued.size() < kDepth;
    }
    void submit(Chunk &chunk)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_queued.push_back(&chunk);
        }
        m_changed.notify_all();
    }
    // The oldest chunk that is done, taken back; nullptr when none is yet, or
    // when wait is set, only when none is left at all.
    Chunk *takeDone(bool wait)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (wait)
            m_changed.wait(lock, [this] { return m_done > 0 || m_queued.empty(); });
        if (m_done == 0)
            return nullptr;
        Chunk *const chunk = m_queued.front();
        m_queued.pop_front();
        --m_done;
        return chunk;
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_stopping || m_queued.size() > m_done; });
            if (m_stopping)
                return;
            Chunk *const chunk = m_queued[m_done];
            lock.unlock();
            m_work(*chunk);
            lock.lock();
            ++m_done;
            m_changed.notify_all();
        }
    }

    std::function<void(Chunk &)> m_work;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Chunk *> m_queued; // oldest first; the first m_done of them are done
    std::size_t m_done = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

#endif
