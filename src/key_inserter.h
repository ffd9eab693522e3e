#ifndef KEY_INSERTER_H
#define KEY_INSERTER_H

#include "key_set.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// Inserts runs of hashes into a key set. When the set has two parts, a
// second thread inserts the hashes of the second part while the caller
// inserts those of the first and draws codes or reads lines: a set far
// larger than the caches waits on memory, and two threads wait at once.
// Runs are done in order, so within a run and across runs the first of two
// equal hashes is the new one. The caller touches the set itself only once
// every run is collected.
//
// Hashes are mixed with a secret salt before they choose their bucket, so
// that no file, however made, can crowd one part or one bucket.
class KeyInserter
{
public:
    // Most hashes in a run, and most runs handed over and not yet collected.
    static constexpr std::size_t kRunSize = 4096;
    static constexpr std::size_t kInFlight = 4;
    static_assert(kRunSize <= 65536, "a run's places fit in 16 bits");

    // A set of one part (or no thread to be had): each run is inserted
    // whole as it is handed over.
    KeyInserter(KeySet &set, std::uint64_t salt);
    // Faults in the set's memory before the first run: the first part,
    // then, with the second thread, the second. Calls tick now and then;
    // false when tick asked to stop.
    bool prepare(const std::function<bool()> &tick);
    ~KeyInserter();
    KeyInserter(const KeyInserter &) = delete;
    KeyInserter &operator=(const KeyInserter &) = delete;

    // Room for the next run's hashes, to be called while fewer than
    // kInFlight runs are in flight.
    std::uint64_t *nextRun() { return m_runs[m_submitted % kInFlight].hashes.data(); }
    // Hands over the run just filled, of count hashes.
    void submit(std::size_t count);
    // Waits for the oldest run handed over and not yet collected; for each
    // of its hashes, whether it was new to the set. Valid until the next
    // submit.
    const bool *collect();
    std::size_t inFlight() const { return m_submitted - m_collected; }
    // Whether a second thread inserts.
    bool hasWorker() const { return m_worker.joinable(); }

    // Adds one hash whose answer is not wanted, such as a line of the file.
    void add(std::uint64_t hash)
    {
        if (m_adding == 0 && inFlight() == kInFlight)
            collect();
        nextRun()[m_adding++] = hash;
        if (m_adding == kRunSize) {
            submit(m_adding);
            m_adding = 0;
        }
    }
    // Hands over what add has gathered and collects every run.
    void finish();

private:
    struct alignas(64) Run {
        std::array<std::uint64_t, kRunSize> hashes;
        std::array<bool, kRunSize> fresh;                   // the caller's answers
        alignas(64) std::array<bool, kRunSize> workerFresh; // the second thread's
        std::size_t count = 0;
    };

    // Inserts the run's hashes of one part, or of all parts, in order.
    void insert(Run &run, std::size_t part, bool *fresh);
    // Inserts the run's hashes at place(0) .. place(count - 1).
    template <typename Place>
    void insertAt(const Run &run, bool *fresh, std::size_t count, Place place);
    static constexpr std::size_t kAllParts = 2;
    void work();
    // Faults in the next slice of the second part that neither thread took
    // yet; false when none is left.
    bool faultSecondPartSlice();
    std::size_t secondPartSlices() const;
    // Waits, spinning a little first, until ready() holds.
    template <typename Ready> void waitFor(Ready ready, std::atomic<bool> &sleeping);
    void wake(std::atomic<bool> &sleeping);

    KeySet &m_set;
    const std::uint64_t m_salt;
    std::array<Run, kInFlight> m_runs;
    // Counts of runs, only ever growing: handed over and collected by the
    // caller, done by the worker. What one thread writes often and the
    // other reads stands in a cache line of its own, else every write would
    // take the line from the other thread.
    std::size_t m_submitted = 0;
    std::size_t m_collected = 0;
    std::size_t m_adding = 0;
    alignas(64) std::atomic<std::size_t> m_handedOver{0};
    std::atomic<bool> m_stopping{false};
    alignas(64) std::atomic<std::size_t> m_done{0};
    // Slices of the second part taken and faulted in, by either thread.
    alignas(64) std::atomic<std::size_t> m_nextSlice{0};
    std::atomic<std::size_t> m_slicesDone{0};
    alignas(64) std::atomic<bool> m_workerSleeping{false};
    std::atomic<bool> m_callerSleeping{false};

    std::thread m_worker;
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

#endif
