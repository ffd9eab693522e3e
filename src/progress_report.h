#ifndef PROGRESS_REPORT_H
#define PROGRESS_REPORT_H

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

// Calls a progress callback once every so many codes, not on every code.
class ProgressReport
{
public:
    static constexpr std::int64_t kEvery = 1 << 16;

    ProgressReport(const ProgressCallback &callback, std::int64_t total)
        : m_callback(callback), m_total(total)
    {
    }

    // False when the batch is to stop.
    bool advance(std::int64_t written)
    {
        if (!m_callback || written < m_next)
            return true;
        m_next = (written / kEvery + 1) * kEvery;
        return m_callback(ProgressStage::Writing, written, m_total);
    }

private:
    const ProgressCallback &m_callback;
    std::int64_t m_total;
    std::int64_t m_next = kEvery;
};

#endif
