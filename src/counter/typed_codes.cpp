// Codes typed back: from the arguments, or a line each from standard input, a bounded chunk at a
// time.
#include "typed_codes.h"

#include "platform.h"

namespace
{

constexpr int kReadSize = 1 << 16;

} // namespace

TypedCodes::TypedCodes(const QStringList &arguments, std::size_t longest, const StopRequest *stop)
    : m_arguments(arguments), m_fromInput(arguments.isEmpty()),
      m_atTerminal(m_fromInput && platform::isTerminal(platform::Stream::Input)),
      m_longest(longest), m_stop(stop)
{
}

std::optional<QByteArray> TypedCodes::nextLine()
{
    for (;;) {
        const int end = m_pending.indexOf('\n', m_pendingFrom);
        const int available = (end < 0 ? m_pending.size() : end) - m_pendingFrom;
        if (end >= 0 || std::size_t(available) > m_longest || (m_ended && available > 0)) {
            // A line, or as much of one as can be a code; its rest goes.
            const int length = int(std::min<std::size_t>(std::size_t(available), m_longest));
            QByteArray line = m_pending.mid(m_pendingFrom, length);
            const bool skipped = m_skippingRest;
            m_skippingRest = end < 0 && !m_ended;
            m_pendingFrom = end < 0 ? m_pending.size() : end + 1;
            if (!skipped)
                return line;
            continue;
        }
        if (m_ended)
            return std::nullopt;
        // Only what is not handed over yet is kept.
        m_pending.remove(0, m_pendingFrom);
        m_pendingFrom = 0;
        const int kept = m_pending.size();
        m_pending.resize(kept + kReadSize);
        const std::int64_t got = platform::readInput(m_pending.data() + kept, kReadSize);
        m_pending.resize(kept + int(std::max<std::int64_t>(got, 0)));
        if (got <= 0) {
            m_ended = true;
            m_stopped = got == platform::kInputStopped;
            m_failed = got < 0 && !m_stopped;
        }
    }
}

QStringList TypedCodes::next(std::size_t most)
{
    QStringList chunk;
    if (!m_fromInput) {
        while (m_nextArgument < m_arguments.size() && std::size_t(chunk.size()) < most)
            chunk << m_arguments[m_nextArgument++];
        m_given = m_given || !chunk.isEmpty();
        return chunk;
    }
    std::size_t bytes = 0;
    while (std::size_t(chunk.size()) < most && bytes < kChunkBytes) {
        // A stop ends the reading within a line, not a chunk.
        if (stopRequested(m_stop)) {
            m_stopped = true;
            break;
        }
        // A person at a terminal is answered line by line: no more is
        // waited for than was typed.
        if (m_atTerminal && !chunk.isEmpty() && m_pending.indexOf('\n', m_pendingFrom) < 0)
            break;
        const std::optional<QByteArray> line = nextLine();
        if (!line)
            break;
        // Every byte kept, a NUL too, so that the line is read as typed.
        const QString typed = QString::fromLocal8Bit(line->constData(), line->size()).trimmed();
        if (typed.isEmpty())
            continue;
        bytes += std::size_t(line->size());
        chunk << typed;
    }
    m_given = m_given || !chunk.isEmpty();
    return chunk;
}
