// The lines of a text read a buffer at a time.
#include "line_scanner.h"

#include <algorithm>

std::int64_t countLineEnds(const char *bytes, std::size_t size)
{
    std::int64_t count = 0;
    std::size_t i = 0;
    // Sixteen bytes at a time, counted in byte lanes that are summed before
    // any can pass 255: far faster than a call per line.
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= size) {
        __m128i lanes = zero;
        for (int round = 0; round < 255 && i + 16 <= size; ++round, i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(block, newline));
        }
        const __m128i sums = _mm_sad_epu8(lanes, zero);
        count += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    }
    for (; i < size; ++i)
        count += bytes[i] == '\n';
    return count;
}

LineScanner::LineScanner(std::size_t longest, std::function<void(std::string_view)> visit)
    : m_longest(longest), m_visit(std::move(visit))
{
}

void LineScanner::visitLine(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (line.size() <= m_longest)
        m_visit(line);
}

void LineScanner::keep(const char *begin, const char *end)
{
    // Kept until its end, unless it grows too long for any line that visit
    // takes (a carriage return may follow).
    const std::size_t keptAtMost = m_longest + 1;
    const std::size_t room = keptAtMost - std::min(keptAtMost, m_partial.size());
    m_partialTooLong = m_partialTooLong || static_cast<std::size_t>(end - begin) > room;
    if (!m_partialTooLong)
        m_partial.append(begin, end);
}

void LineScanner::take(const char *bytes, std::size_t size)
{
    const char *const end = bytes + size;
    const char *lineStart = bytes;
    forEachLineEnd(bytes, end, [&](const char *newline) {
        if (m_partial.empty() && !m_partialTooLong) {
            visitLine(std::string_view(lineStart, static_cast<std::size_t>(newline - lineStart)));
        } else {
            keep(lineStart, newline);
            if (!m_partialTooLong)
                visitLine(m_partial);
            m_partial.clear();
            m_partialTooLong = false;
        }
        lineStart = newline + 1;
    });
    if (lineStart < end)
        keep(lineStart, end);
}

void LineScanner::finish()
{
    if (!m_partial.empty() && !m_partialTooLong)
        visitLine(m_partial);
    m_partial.clear();
    m_partialTooLong = false;
}

void LineScanner::takeInChunks(const char *bytes, std::size_t size, std::size_t longestChunk,
                               const std::function<void(const char *, std::size_t)> &chunk)
{
    const char *const end = bytes + size;
    const char *const firstEnd = static_cast<const char *>(std::memchr(bytes, '\n', size));
    if (!firstEnd) {
        take(bytes, size);
        return;
    }
    // Only the line that began in an earlier buffer and the one that ends
    // in a later one are put together here.
    take(bytes, std::size_t(firstEnd + 1 - bytes));
    const char *lastEnd = end - 1;
    while (*lastEnd != '\n')
        --lastEnd;
    for (const char *from = firstEnd + 1; from <= lastEnd;) {
        const char *to =
            from + std::min<std::size_t>(longestChunk, std::size_t(lastEnd + 1 - from));
        // A piece ends at a line end: back to the last one in it, or past a
        // line too long for a piece.
        const char *cut = to - 1;
        while (cut >= from && *cut != '\n')
            --cut;
        if (cut < from) {
            from =
                static_cast<const char *>(std::memchr(to, '\n', std::size_t(lastEnd + 1 - to))) + 1;
            continue;
        }
        chunk(from, std::size_t(cut + 1 - from));
        from = cut + 1;
    }
    take(lastEnd + 1, std::size_t(end - (lastEnd + 1)));
}
