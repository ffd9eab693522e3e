#include "key_inserter.h"

#include "sse2.h"

#include <algorithm>
#include <system_error>

namespace
{

// Buckets are asked for in groups of this many hashes before their
// inserts, so that the cache misses overlap instead of coming one after
// another.
constexpr std::size_t kGroup = 32;
// A wait up to a few runs' work (a run takes about 0.1 ms) is spun
// through rather than slept: waking a sleeping thread costs more than the
// wait. The two threads have a processor each, so spinning takes nothing
// from the other; yielding instead cost a system call a turn.
constexpr int kSpins = 10000;
constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15u;
// The set's memory is faulted in a slice at a time, a few milliseconds'
// work, so that the caller can show progress in between.
constexpr std::size_t kFaultSlice = std::size_t(4) << 20;

void pause()
{
#ifdef COUPON_SSE2
    _mm_pause();
#endif
}

} // namespace

KeyInserter::KeyInserter(KeySet &set, std::uint64_t salt) : m_set(set), m_salt(salt)
{
    if (set.parts() > 1) {
        try {
            m_worker = std::thread(&KeyInserter::work, this);
        } catch (const std::system_error &) {
            // No thread to be had: each run is inserted as it is handed over.
        }
    }
}

bool KeyInserter::prepare(const std::function<bool()> &tick)
{
    for (std::size_t part = 0; part < (m_worker.joinable() ? 1 : m_set.parts()); ++part) {
        for (std::size_t begin = 0; begin < m_set.partBytes(part); begin += kFaultSlice) {
            m_set.faultIn(part, begin, begin + kFaultSlice);
            if (!tick())
                return false;
        }
    }
    // Then the second part's slices, shared with the second thread. It
    // waits for the last of them before its first insert.
    while (m_worker.joinable() && faultSecondPartSlice()) {
        if (!tick())
            return false;
    }
    return true;
}

std::size_t KeyInserter::secondPartSlices() const
{
    return (m_set.partBytes(1) + kFaultSlice - 1) / kFaultSlice;
}

bool KeyInserter::faultSecondPartSlice()
{
    const std::size_t slice = m_nextSlice++;
    if (slice >= secondPartSlices())
        return false;
    m_set.faultIn(1, slice * kFaultSlice, (slice + 1) * kFaultSlice);
    ++m_slicesDone;
    return true;
}

KeyInserter::~KeyInserter()
{
    if (!m_worker.joinable())
        return;
    m_stopping = true;
    wake(m_workerSleeping);
    m_worker.join();
}

void KeyInserter::submit(std::size_t count)
{
    Run &run = m_runs[m_submitted % kInFlight];
    run.count = count;
    // A bijection, so distinct hashes stay distinct, that carries every bit
    // of the salted hash into both halves: the high one chooses the bucket,
    // the low one is kept there.
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t mixed = (run.hashes[i] ^ m_salt) * kMix;
        run.hashes[i] = mixed ^ (mixed >> 32);
    }
    ++m_submitted;
    if (!m_worker.joinable()) {
        insert(run, kAllParts, run.fresh.data());
        return;
    }
    m_handedOver = m_submitted;
    wake(m_workerSleeping);
    insert(run, 0, run.fresh.data());
}

const bool *KeyInserter::collect()
{
    Run &run = m_runs[m_collected % kInFlight];
    ++m_collected;
    if (m_worker.joinable()) {
        waitFor([this] { return m_done >= m_collected; }, m_callerSleeping);
        for (std::size_t i = 0; i < run.count; ++i) {
            if (m_set.partOf(run.hashes[i]) != 0)
                run.fresh[i] = run.workerFresh[i];
        }
    }
    return run.fresh.data();
}

void KeyInserter::finish()
{
    if (m_adding > 0) {
        submit(m_adding);
        m_adding = 0;
    }
    while (inFlight() > 0)
        collect();
}

template <typename Place>
void KeyInserter::insertAt(const Run &run, bool *fresh, std::size_t count, Place place)
{
    // A group's buckets are all asked for before any is looked at:
    // measured faster here than asking a fixed distance ahead.
    for (std::size_t first = 0; first < count; first += kGroup) {
        const std::size_t end = std::min(count, first + kGroup);
        for (std::size_t i = first; i < end; ++i)
            m_set.prefetch(run.hashes[place(i)]);
        for (std::size_t i = first; i < end; ++i)
            fresh[place(i)] = m_set.insert(run.hashes[place(i)]);
    }
}

void KeyInserter::insert(Run &run, std::size_t part, bool *fresh)
{
    if (part == kAllParts) {
        insertAt(run, fresh, run.count, [](std::size_t i) { return i; });
        return;
    }
    std::array<std::uint16_t, kRunSize> mine;
    std::size_t count = 0;
    for (std::size_t i = 0; i < run.count; ++i) {
        mine[count] = static_cast<std::uint16_t>(i);
        count += m_set.partOf(run.hashes[i]) == part;
    }
    insertAt(run, fresh, count, [&mine](std::size_t i) { return std::size_t(mine[i]); });
}

void KeyInserter::work()
{
    while (!m_stopping && faultSecondPartSlice()) {
    }
    // The caller may still fault its last slice: a few milliseconds.
    while (!m_stopping && m_slicesDone < secondPartSlices())
        std::this_thread::yield();
    for (;;) {
        waitFor([this] { return m_handedOver > m_done || m_stopping; }, m_workerSleeping);
        const std::size_t done = m_done;
        // Stopping: the runs handed over are done first, so that the
        // caller's answers stay true.
        if (m_handedOver == done)
            return;
        Run &run = m_runs[done % kInFlight];
        insert(run, 1, run.workerFresh.data());
        m_done = done + 1;
        wake(m_callerSleeping);
    }
}

template <typename Ready> void KeyInserter::waitFor(Ready ready, std::atomic<bool> &sleeping)
{
    for (int spin = 0; spin < kSpins; ++spin) {
        if (ready())
            return;
        pause();
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    // Set under the lock before ready() is checked again, so that the other
    // thread either sees it and wakes this one, or made ready() true first.
    sleeping = true;
    m_wake.wait(lock, ready);
    sleeping = false;
}

void KeyInserter::wake(std::atomic<bool> &sleeping)
{
    if (!sleeping)
        return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_wake.notify_all();
}
