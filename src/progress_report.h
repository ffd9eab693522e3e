// How a batch tells how far it has come, and is stopped.
#ifndef PROGRESS_REPORT_H
#define PROGRESS_REPORT_H

#include <algorithm>
#include <cstdint>
#include <functional>

enum class ProgressStage {
    Reading, // the lines already in the file: done and total are bytes
    Writing  // the batch's codes: done and total are codes
};

// Told now and then how far a batch has come; returning false stops the
// batch, after the last whole code when it writes.
using ProgressCallback =
    std::function<bool(ProgressStage stage, std::int64_t done, std::int64_t total)>;

// Calls a progress callback once every so many codes, not on every code:
// every 65,536 codes, or every megabyte of lines when that comes first, so
// that a batch of long codes can be stopped as soon as one of short codes.
class ProgressReport
{
public:
    static constexpr std::int64_t kEvery = 1 << 16;
    static constexpr std::int64_t kBytes = 1 << 20;

    ProgressReport(const ProgressCallback &callback, std::int64_t total, std::int64_t lineBytes)
        : m_callback(callback), m_total(total),
          m_every(lineBytes <= 0 ? kEvery
                                 : std::max<std::int64_t>(1, std::min(kEvery, kBytes / lineBytes))),
          m_next(m_every)
    {
    }

    // False when the batch is to stop.
    bool advance(std::int64_t written)
    {
        if (!m_callback || written < m_next)
            return true;
        m_next = (written / m_every + 1) * m_every;
        return m_callback(ProgressStage::Writing, written, m_total);
    }
    // Codes from written on to the next report: when no one is told, as
    // many as when someone is.
    std::int64_t untilNext(std::int64_t written) const { return m_every - written % m_every; }
    // Asks at once, as within a long code, a megabyte at a time.
    bool ask(std::int64_t written) const
    {
        return !m_callback || m_callback(ProgressStage::Writing, written, m_total);
    }

private:
    const ProgressCallback &m_callback;
    std::int64_t m_total;
    std::int64_t m_every;
    std::int64_t m_next;
};

#endif
