// A request to stop a batch: its own channel, apart from the progress it reports.
#ifndef STOP_REQUEST_H
#define STOP_REQUEST_H

#include <atomic>

// Made by whoever wants a batch to stop (the window's 取消, Ctrl+C), from
// any thread or a signal handler; the batch asks it between pieces of work,
// and the wait for another holder of the file between tries.
class StopRequest
{
public:
    void request() { m_requested.store(true, std::memory_order_relaxed); }
    void reset() { m_requested.store(false, std::memory_order_relaxed); }
    bool requested() const { return m_requested.load(std::memory_order_relaxed); }

private:
    static_assert(std::atomic<bool>::is_always_lock_free, "set from signal handlers");
    std::atomic<bool> m_requested{false};
};

// Whether stop, when there is one, has been requested.
inline bool stopRequested(const StopRequest *stop)
{
    return stop && stop->requested();
}

#endif
