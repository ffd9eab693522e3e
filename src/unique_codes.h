// Codes of one shape that stand neither in Code.txt nor twice in the batch.
#ifndef UNIQUE_CODES_H
#define UNIQUE_CODES_H

#include "code_shape.h"
#include "ff1.h"
#include "large_array.h"
#include "line_scanner.h"
#include "progress_report.h"
#include "run_worker.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class CodeFile;
class RandomSource;
class SymbolStream;

// Makes the codes of one batch, distinct by construction. The batch's codes
// are the images of 0, 1, 2, ... under FF1, a keyed permutation of all codes
// of the shape, with a key of the batch's own: no code comes twice, and
// without the key none can be told from the others. A code of the file maps
// back to its index, which the batch then skips: memory is a bit for each
// index the batch may reach, and nothing for a new file.
//
// Codes longer than FF1's halves can carry have their first symbols
// permuted and the rest drawn at random; the prefixes alone keep them apart.
// Shapes with fewer codes than FF1 allows (a million) are small enough for
// an exact method: a bitmap of the space and a uniform sample of its free
// codes, in random order.
class UniqueCodes
{
public:
    // existingBound: the most lines of this shape the file can hold; 0 for
    // an empty or new file.
    UniqueCodes(const CodeShape &shape, std::int64_t existingBound, std::int64_t count);
    ~UniqueCodes();

    // Memory the batch's codes need, known before anything is allocated.
    std::int64_t memoryNeeded() const { return m_memoryNeeded; }
    // Fewest codes the batch will write, whatever the file holds.
    std::int64_t fewestWritten() const { return m_fewestWritten; }

    // Keys the permutation from random and allocates the bitmap.
    void prepare(RandomSource &random);
    // Takes in the text of the file, a buffer at a time, in order; call
    // endOfExisting after the last.
    void addExistingText(const char *bytes, std::size_t size);
    void endOfExisting();
    // Codes that the batch can write, capped at int64 max.
    std::int64_t freeCodes() const;

    // Writes count fresh codes (count <= freeCodes()); returns how many
    // were written before a write failed or progress asked to stop.
    std::int64_t write(CodeFile &file, RandomSource &random, std::int64_t count,
                       ProgressReport &progress);

private:
    // Codes enciphered together, and lines of the file mapped back together:
    // a run takes a thread a few hundred microseconds.
    static constexpr std::size_t kRun = 4096;
    // Text of the file handed to a run at a time, at most this many bytes.
    static constexpr std::size_t kTextRun = 64 * 1024;
    // The halves of a run's indices, enciphered in place, and, when a code is
    // nothing but its permuted symbols, the run's lines; or, read from the
    // file, a piece of its text of whole lines and then their codes' halves,
    // deciphered.
    struct Run {
        std::vector<Ff1::Halves> values;
        std::size_t size = 0;
        std::vector<char> text;
        std::size_t textSize = 0;
    };

    // The permuted symbols of a line of the shape, as FF1's halves; false
    // for any other line.
    bool permutedHalves(std::string_view line, Ff1::Halves &x) const;
    // The halves of the codes of the shape among the lines of text (which
    // ends just after a line end) into out; returns how many.
    std::size_t readLines(const char *text, std::size_t size, Ff1::Halves *out) const;
    // The same, a code's bytes at a time with vector instructions, for
    // lines of one group that are all permuted, of at most sixteen symbols,
    // from an alphabet of at most two runs of ASCII; sixteen bytes must be
    // readable from each line's start.
    std::size_t readLinesVector(const char *text, std::size_t size, Ff1::Halves *out) const;
    void setUpVectorLines();
    // Takes in one line of the file.
    void addExisting(std::string_view line);
    // Hands a piece of the file's text, whole lines, to a run.
    void addText(const char *bytes, std::size_t size);
    // Sends the run being filled to be mapped back, and takes a free one.
    void sendFilling();
    // Reads a run of the file's lines, when kept whole, and deciphers it.
    void mapBack(Run &run) const;
    // Marks the indices of the file's codes, deciphered, that are in reach.
    void markIndices(const Ff1::Halves *values, std::size_t count);
    // Marks the indices of a run of the file's codes, deciphered, and empties it.
    void markRun(Run &run);
    // Marks the runs the second thread has deciphered; with wait, all of them.
    void collectReader(bool wait);
    std::int64_t writePermuted(CodeFile &file, RandomSource &random, std::int64_t count,
                               ProgressReport &progress);
    template <unsigned Radix>
    std::int64_t writeRuns(CodeFile &file, RandomSource &random, std::int64_t count,
                           ProgressReport &progress);
    std::int64_t writeSampled(CodeFile &file, RandomSource &random, std::int64_t count,
                              ProgressReport &progress);
    LargeArray<std::uint64_t> sampleFreeKeys(RandomSource &random, std::int64_t count) const;
    bool taken(std::uint64_t index) const
    {
        return m_bitmap.size() != 0 && (m_bitmap[index / 64] >> (index % 64) & 1);
    }
    void markTaken(std::uint64_t index)
    {
        std::uint64_t &word = m_bitmap[index / 64];
        const std::uint64_t bit = std::uint64_t(1) << (index % 64);
        m_taken += (word & bit) ? 0 : 1;
        word |= bit;
    }

    CodeShape m_shape;
    bool m_sampled = false;
    std::int64_t m_memoryNeeded = 0;
    std::int64_t m_fewestWritten = 0;
    // Over the whole space when sampled, else over the indices in reach.
    LargeArray<std::uint64_t> m_bitmap;
    std::uint64_t m_bitmapBits = 0;
    std::uint64_t m_taken = 0;

    // The permutation: its symbols, the indices the batch may reach, and
    // the lines of the file waiting to be mapped back.
    int m_permutedSymbols = 0;
    std::uint64_t m_domain = 0; // the permuted part's codes, capped at int64 max
    std::uint64_t m_reach = 0;
    std::unique_ptr<Ff1> m_ff1;
    // To read the file's codes with: the value of each pair of bytes that are
    // symbols, and (radix^2)^i for the places of a half.
    std::vector<std::uint16_t> m_pairs;
    std::vector<std::uint64_t> m_pairPowers;
    // Lines of the file are read into one run while others are mapped back.
    std::vector<Run> m_lines;
    bool m_rawLines = false;
    std::vector<Run *> m_free;
    Run *m_filling = nullptr;
    std::unique_ptr<RunWorker<Run>> m_reader;
    std::unique_ptr<LineScanner> m_scanner;
    // For readLinesVector: the alphabet's two runs (first byte, last
    // byte, the value of the first), the places of the halves' symbols, and
    // the powers of the radix that join them.
    bool m_vectorLines = false;
    struct VectorParse {
        char first[2], last[2], value[2];
        alignas(16) unsigned char places[16];
        std::uint32_t radixSquare, radixFourth;
    } m_vector{};
};

#endif
