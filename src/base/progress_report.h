// How a batch tells how far it has come, and when it asks whether to stop.
#ifndef PROGRESS_REPORT_H
#define PROGRESS_REPORT_H

#include "stop_request.h"

#include <algorithm>
#include <cstdint>
#include <functional>

enum class ProgressStage {
    Reading, // the lines already in the file: done and total are bytes
    Writing  // the batch's codes: done and total are codes
};

// Told now and then how far a batch has come.
using ProgressCallback =
    std::function<void(ProgressStage stage, std::int64_t done, std::int64_t total)>;

// Tells the progress and asks the stop request once every so many codes,
// not on every code: every 65,536 codes, or every megabyte of lines when
// that comes first, so that a batch of long codes can be stopped as soon as
// one of short codes.
class ProgressReport
{
public:
    static constexpr std::int64_t kEvery = 1 << 16;
    static constexpr std::int64_t kBytes = 1 << 20;

    ProgressReport(const ProgressCallback &callback, const StopRequest *stop, std::int64_t total,
                   std::int64_t lineBytes)
        : m_callback(callback), m_stop(stop), m_total(total),
          m_every(lineBytes <= 0 ? kEvery
                                 : std::max<std::int64_t>(1, std::min(kEvery, kBytes / lineBytes))),
          m_next(m_every)
    {
    }

    // False when the batch is to stop.
    bool advance(std::int64_t written)
    {
        if (written < m_next)
            return true;
        m_next = (written / m_every + 1) * m_every;
        return ask(written);
    }
    // Codes from written on to the next report.
    std::int64_t untilNext(std::int64_t written) const { return m_every - written % m_every; }
    // Tells and asks at once, as within a long code, a megabyte at a time.
    bool ask(std::int64_t written) const
    {
        if (m_callback)
            m_callback(ProgressStage::Writing, written, m_total);
        return !stopRequested(m_stop);
    }

private:
    const ProgressCallback &m_callback;
    const StopRequest *m_stop;
    std::int64_t m_total;
    std::int64_t m_every;
    std::int64_t m_next;
};

#endif
