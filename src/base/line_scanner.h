// The lines of a text read a buffer at a time.
#ifndef LINE_SCANNER_H
#define LINE_SCANNER_H

#include "simd.h"

#include <QtAlgorithms>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

// The line ends ('\n') in size bytes.
std::int64_t countLineEnds(const char *bytes, std::size_t size);

// Calls f with the place of each line end from begin to end, in order.
template <typename F> void forEachLineEnd(const char *begin, const char *end, F f)
{
    const char *next = begin;
    // Sixteen bytes tested at once and their line ends taken from a bit
    // mask: far faster than a search per line for lines of a few bytes.
    const __m128i newline = _mm_set1_epi8('\n');
    for (; end - next >= 16; next += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(next));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, newline)));
        while (mask != 0) {
            f(next + qCountTrailingZeroBits(mask));
            mask &= mask - 1;
        }
    }
    for (; next < end; ++next) {
        if (*next == '\n')
            f(next);
    }
}

// The next line of text (which ends just after a line end) from next on,
// without its line end, and next moved past it. A line of length bytes is
// known by the LF or CR LF after it, with no search: a line end before
// that one would begin a line shorter than a code, and the line taken
// would hold it, which no code does.
inline std::string_view nextLine(const char *&next, const char *end, std::size_t length)
{
    const std::size_t left = std::size_t(end - next);
    const char *const start = next;
    if (left > length && next[length] == '\n') {
        next += length + 1;
        return std::string_view(start, length);
    }
    if (left > length + 1 && next[length] == '\r' && next[length + 1] == '\n') {
        next += length + 2;
        return std::string_view(start, length);
    }
    const char *const lineEnd = static_cast<const char *>(std::memchr(next, '\n', left));
    next = lineEnd + 1;
    return std::string_view(start, std::size_t(lineEnd - start));
}

// Splits a text handed over a buffer at a time into its lines, without their
// line ends (LF or CR LF), and hands each to visit, in order. A line split
// between two buffers is put together; a line longer than longest is
// skipped, without ever being held whole.
class LineScanner
{
public:
    LineScanner(std::size_t longest, std::function<void(std::string_view)> visit);

    void take(const char *bytes, std::size_t size);
    // As take, but the whole lines from the buffer's first line end on go
    // to chunk as they stand, in pieces of at most longestChunk bytes that
    // each end just after a line end; a line too long for a piece is skipped.
    void takeInChunks(const char *bytes, std::size_t size, std::size_t longestChunk,
                      const std::function<void(const char *, std::size_t)> &chunk);
    // Hands over the last line, when the text does not end with a line end.
    void finish();

private:
    void visitLine(std::string_view line);
    void keep(const char *begin, const char *end);

    std::size_t m_longest;
    std::function<void(std::string_view)> m_visit;
    std::string m_partial; // the start of a line that the next buffer ends
    bool m_partialTooLong = false;
};

#endif
