// The lines of a text read a buffer at a time.
#ifndef LINE_SCANNER_H
#define LINE_SCANNER_H

#include "simd.h"

#include <QtAlgorithms>

#include <cstddef>
#include <cstdint>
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

// Splits a text handed over a buffer at a time into its lines, without their
// line ends (LF or CR LF), and hands each to visit, in order. A line split
// between two buffers is put together; a line longer than longest is
// skipped, without ever being held whole.
class LineScanner
{
public:
    LineScanner(std::size_t longest, std::function<void(std::string_view)> visit);

    void take(const char *bytes, std::size_t size);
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
