#ifndef RANDOM_SOURCE_H
#define RANDOM_SOURCE_H

#include "large_array.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

// A cryptographically secure stream of random bytes: the ChaCha20 keystream
// of a 256-bit key, produced in large blocks. The process-wide source is
// keyed once from the operating system's entropy source; tests key their
// own with a fixed key to be repeatable.
class RandomSource
{
public:
    static constexpr std::size_t kKeySize = 32;
    using Key = std::array<unsigned char, kKeySize>;

    explicit RandomSource(const Key &key);
    ~RandomSource();
    RandomSource(const RandomSource &) = delete;
    RandomSource &operator=(const RandomSource &) = delete;

    // The source shared by every batch of the process.
    static RandomSource &process();

    std::uint8_t next()
    {
        if (m_position == m_block.size())
            refill();
        return m_block[m_position++];
    }

    // Hands out the unread rest of the current block, refilled when fewer
    // than atLeast bytes are left, after taking back the position reached
    // in what it handed out before (nullptr the first time).
    std::pair<const std::uint8_t *, const std::uint8_t *> nextBytes(const std::uint8_t *readUpTo,
                                                                    std::size_t atLeast);

    std::uint64_t nextWord();

    // A uniform draw from 0 to bound - 1 (bound > 0), without modulo bias.
    std::uint64_t uniform(std::uint64_t bound);

private:
    void refill();

    Key m_key;
    std::uint64_t m_nonce = 0;
    std::vector<std::uint8_t> m_block;
    std::size_t m_position;
};

// Reads a source's bytes through local pointers, which the compiler can
// keep in registers in a tight loop; gives the unread rest back when done.
class RandomBytes
{
public:
    explicit RandomBytes(RandomSource &source) : m_source(source)
    {
        std::tie(m_next, m_end) = m_source.nextBytes(nullptr, 0);
    }
    ~RandomBytes() { m_source.nextBytes(m_next, 0); }
    RandomBytes(const RandomBytes &) = delete;
    RandomBytes &operator=(const RandomBytes &) = delete;

    // The next run of at most most bytes (most >= 2): an even number of
    // them, never none. Sets count to how many.
    const std::uint8_t *nextEvenRun(std::size_t most, std::size_t &count)
    {
        if (m_end - m_next < 2)
            std::tie(m_next, m_end) = m_source.nextBytes(m_next, 2);
        const std::uint8_t *run = m_next;
        count =
            std::min<std::size_t>(most, static_cast<std::size_t>(m_end - m_next)) & ~std::size_t(1);
        m_next += count;
        return run;
    }

private:
    RandomSource &m_source;
    const std::uint8_t *m_next;
    const std::uint8_t *m_end;
};

// Turns 16-bit random values into pairs of symbols by rejection: values at
// or above the largest multiple of size² below 65536 are thrown away, and
// the rest map evenly onto the size² pairs, so both symbols of a pair are
// independent and uniform.
class SymbolPairDraw
{
public:
    SymbolPairDraw(const char *alphabet, unsigned size);

    // Reads values 16-bit values (two bytes each, the first one lower) and
    // writes the symbols of the accepted ones to out, which has room for
    // 2 * values bytes; returns how many symbols it wrote.
    std::size_t fill(const std::uint8_t *random, std::size_t values, char *out) const
    {
        char *const start = out;
        std::size_t i = 0;
        // Four values at a time, all read before any is written, so that
        // the writes never hold up the next reads.
        for (; i + 4 <= values; i += 4, random += 8) {
            const std::uint16_t pairs[4] = {pairOf(random), pairOf(random + 2), pairOf(random + 4),
                                            pairOf(random + 6)};
            for (const std::uint16_t pair : pairs)
                out = keep(pair, out);
        }
        for (; i < values; ++i, random += 2)
            out = keep(pairOf(random), out);
        return static_cast<std::size_t>(out - start);
    }

private:
    static constexpr std::uint16_t kRejected = 0;

    std::uint16_t pairOf(const std::uint8_t *value) const
    {
        return m_pairOfValue[value[0] | value[1] << 8];
    }
    // Writes the pair either way and moves on only when it is accepted:
    // no branch to mispredict.
    static char *keep(std::uint16_t pair, char *out)
    {
        std::memcpy(out, &pair, sizeof pair);
        return out + (pair != kRejected ? 2 : 0);
    }

    LargeArray<std::uint16_t> m_pairOfValue; // the two characters as in memory
};

#endif
