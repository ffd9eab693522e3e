// Random symbols of an alphabet, a block at a time.
#ifndef SYMBOL_STREAM_H
#define SYMBOL_STREAM_H

#include "large_array.h"
#include "random_source.h"
#include "symbol_pair_draw.h"

#include <QByteArray>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

// An endless run of symbols of one alphabet, each an independent uniform
// draw, made in blocks from a random source and handed out in any lengths.
// For long runs the blocks are made on a second thread while the first
// uses them; the symbols are the same either way.
class SymbolStream
{
public:
    // Whether drawing this many symbols is worth a second thread: below a
    // million, starting it costs more than it saves.
    static bool worthThreading(std::int64_t symbols) { return symbols >= std::int64_t(1) << 20; }

    // threaded: blocks are made ahead on a second thread.
    SymbolStream(RandomSource &random, const QByteArray &alphabet, bool threaded);
    ~SymbolStream();
    SymbolStream(const SymbolStream &) = delete;
    SymbolStream &operator=(const SymbolStream &) = delete;

    // Writes the next count symbols to out.
    void copy(char *out, std::size_t count)
    {
        if (static_cast<std::size_t>(m_end - m_next) >= count) {
            if (count >= 8 && count <= 16) {
                // Most codes: two overlapping words, no call to memcpy.
                std::memcpy(out, m_next, 8);
                std::memcpy(out + count - 8, m_next + count - 8, 8);
            } else {
                std::memcpy(out, m_next, count);
            }
            m_next += count;
            return;
        }
        copyAcrossBlocks(out, count);
    }

private:
    static constexpr std::size_t kBlockSize = 64 * 1024;
    static constexpr std::size_t kBlocks = 4;
    struct Block {
        std::array<char, kBlockSize> symbols;
        std::size_t size;
    };

    void copyAcrossBlocks(char *out, std::size_t count);
    void nextBlock();
    void fill(Block &block);
    void produce();

    RandomBytes m_bytes;
    const SymbolPairDraw m_pairs;
    LargeArray<Block> m_blocks;   // one, or the ring of the second thread
    const char *m_next = nullptr; // the unread symbols of the block in use
    const char *m_end = nullptr;

    // With a second thread: blocks are made and used in turn around the
    // ring; a block is free again once the next one is taken.
    std::thread m_producer;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_made = 0;
    std::uint64_t m_released = 0;
    bool m_holding = false;
    bool m_stopping = false;
};

#endif
