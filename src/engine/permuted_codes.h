// A batch's codes as the images of 0, 1, 2, ... under FF1.
#ifndef PERMUTED_CODES_H
#define PERMUTED_CODES_H

#include "chunk_worker.h"
#include "code_shape.h"
#include "code_source.h"
#include "ff1.h"
#include "index_bitmap.h"
#include "line_halves.h"
#include "line_scanner.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class HalvesWriter;
class RandomSource;
class SymbolStream;

// The batch's codes are the images of 0, 1, 2, ... under FF1, a keyed
// permutation of all codes of the shape, with a key of the batch's own: no
// code comes twice, and without the key none can be told from the others.
// A code of the file maps back to its index, which the batch then skips:
// memory is a bit for each index the batch may reach, and nothing for a new
// file. Codes longer than FF1's halves can carry have their first symbols
// permuted and the rest drawn at random; the prefixes alone keep them apart.
class PermutedCodes final : public CodeSource
{
public:
    // Codes enciphered together, and lines of the file mapped back together:
    // a chunk takes a thread a few hundred microseconds.
    static constexpr std::size_t kChunk = 4096;

    // What the batch's plan decides for its permuted codes.
    struct Settings {
        int permutedSymbols = 0;      // the symbols FF1 permutes; the rest are drawn
        std::uint64_t reach = 0;      // the indices the batch may reach
        std::uint64_t bitmapBits = 0; // marking the file's codes in reach; none for a new file
        // The work a second thread takes on: mapping the file's codes back,
        // enciphering the batch's, drawing the symbols past the permuted ones.
        bool mapBackBeside = false;
        bool encipherBeside = false;
        bool drawBeside = false;
    };
    // Whether count codes are chunks enough to share their enciphering.
    static bool worthEncipheringBeside(std::int64_t count)
    {
        return count > std::int64_t(2 * kChunk);
    }

    PermutedCodes(const CodeShape &shape, const Settings &settings, RandomSource &random);
    ~PermutedCodes() override;

    void addExistingText(const char *bytes, std::size_t size) override;
    void endOfExisting() override;
    std::int64_t freeCodes() const override
    {
        return std::int64_t(m_reach - m_bitmap.markedCount());
    }

    void start(std::int64_t count) override;
    void beginCode() override;
    void fillCode(char *out, std::size_t bytes) override;
    void fillLines(char *out, std::size_t lines) override;

private:
    // Where a chunk's lines start in its text: the bytes before them may be
    // written over as they are made.
    static constexpr std::size_t kLinesFrom = 8;
    // Text of the file handed to a chunk at a time, at most this many bytes.
    static constexpr std::size_t kTextChunk = 64 * 1024;
    // The halves of a chunk's indices, enciphered in place, and, when a code is
    // nothing but its permuted symbols, the chunk's lines; or, read from the
    // file, a piece of its text of whole lines and then their codes' halves,
    // deciphered.
    struct Chunk {
        std::vector<Ff1::Halves> values;
        std::size_t size = 0;
        std::vector<char> text;
        std::size_t textSize = 0;
    };
    // Chunks queued on a second thread, and one more for the first to fill.
    struct Pipeline {
        std::vector<Chunk> chunks;
        std::vector<Chunk *> free;
        std::unique_ptr<ChunkWorker<Chunk>> worker;
    };

    // Reading the file.
    // Takes in one line of the file.
    void addExisting(std::string_view line);
    // Hands a piece of the file's text, whole lines, to a chunk.
    void addText(const char *bytes, std::size_t size);
    // Sends the chunk being filled to be mapped back, and takes a free one.
    void sendFilling();
    // Reads a chunk of the file's lines, when kept whole, and deciphers it.
    void mapBack(Chunk &chunk) const;
    // Marks the indices of the file's codes, deciphered, that are in reach.
    void markIndices(const Ff1::Halves *values, std::size_t count);
    // Marks the indices of a chunk of the file's codes, deciphered, and empties it.
    void markChunk(Chunk &chunk);
    // Marks the chunks the second thread has deciphered; with wait, all of them.
    void collectReader(bool wait);

    // Making the batch's codes.
    // Fills a chunk with the next indices that the file does not hold.
    void assign(Chunk &chunk);
    // Enciphers a chunk, and makes its lines when a code is nothing but its
    // permuted symbols.
    void encipher(Chunk &chunk) const;
    // Takes the next chunk of enciphered codes, in m_current.
    void nextChunk();

    CodeShape m_shape;
    RandomSource &m_random;
    bool m_mapBackBeside;
    bool m_encipherBeside;
    bool m_drawBeside;
    // The permutation's symbols, the indices the batch may reach, and those
    // of them that the file holds.
    int m_permutedSymbols;
    std::uint64_t m_reach;
    std::unique_ptr<Ff1> m_ff1;
    IndexBitmap m_bitmap;

    // To read the file's codes with.
    std::unique_ptr<LineHalves> m_lineHalves;
    // Lines of the file are read into one chunk while others are mapped back.
    Pipeline m_reading;
    Chunk *m_filling = nullptr;
    std::unique_ptr<LineScanner> m_scanner;
    // The codes handed out: whether a code is nothing but its permuted
    // symbols, the symbols drawn after them, the next index and its halves
    // (counted along, not divided), and the chunk being handed out.
    bool m_onlyPermuted = false;
    std::unique_ptr<HalvesWriter> m_digits;
    std::unique_ptr<SymbolStream> m_rest;
    std::int64_t m_count = 0;
    std::int64_t m_assigned = 0;
    std::uint64_t m_next = 0;
    Ff1::Halves m_nextHalves{0, 0};
    Pipeline m_writing;
    Chunk *m_current = nullptr;
    std::size_t m_handedOut = 0; // of m_current's codes
    // The code being handed out in pieces: its permuted symbols, and the
    // place in its line.
    char m_permuted[128];
    std::uint64_t m_place = 0;
};

#endif
