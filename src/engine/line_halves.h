// The permuted symbols of the file's lines, read as FF1's halves.
#ifndef LINE_HALVES_H
#define LINE_HALVES_H

#include "code_shape.h"
#include "ff1.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Reads the lines of a file that are codes of a shape as the halves of
// their permuted symbols, for FF1 to map back to the batch's indices: a
// line at a time, or, for short codes of one group, the lines of a piece of
// the file's text in place, with no line taken apart first.
class LineHalves
{
public:
    LineHalves(const CodeShape &shape, int permutedSymbols);

    // The permuted symbols of a line (without its line end) of the shape,
    // as FF1's halves; false for any other line.
    bool halves(std::string_view line, Ff1::Halves &x) const;

    // Whether read takes pieces of the file's text.
    bool readsText() const { return m_readsText; }
    // The halves of the codes of the shape among the lines of text (which
    // ends just after a line end) into out; returns how many. Sixteen bytes
    // must be readable from each line's start.
    std::size_t read(const char *text, std::size_t size, Ff1::Halves *out) const;

private:
    // The runs of consecutive bytes an alphabet may have for vector reading:
    // the form's alphabets have one or two, and five at most without the
    // look-alikes.
    static constexpr int kVectorRuns = 6;

    // A line at a time.
    std::size_t readLines(const char *text, std::size_t size, Ff1::Halves *out) const;
    // A code's bytes at a time with vector instructions, for lines of one
    // group that are all permuted, of at most sixteen symbols, from an
    // alphabet of at most kVectorRuns runs of ASCII (Runs of them).
    template <int Runs>
    __attribute__((target("ssse3,sse4.1"))) std::size_t
    readLinesVector(const char *text, std::size_t size, Ff1::Halves *out) const;
    void setUpVector();

    CodeShape m_shape;
    int m_permutedSymbols;
    // The value of each pair of bytes that are symbols, and (radix^2)^i
    // for the places of a half.
    std::vector<std::uint16_t> m_pairs;
    std::vector<std::uint64_t> m_pairPowers;
    bool m_readsText = false;
    // For readLinesVector: the alphabet's runs (first byte, last byte,
    // the value of the first), the places of the halves' symbols, and the
    // powers of the radix that join them.
    bool m_vectorLines = false;
    struct VectorParse {
        int runs;
        char first[kVectorRuns], last[kVectorRuns], value[kVectorRuns];
        alignas(16) unsigned char places[16];
        std::uint32_t radixSquare, radixFourth;
    } m_vector{};
};

#endif
