#ifndef RANDOM_SOURCE_H
#define RANDOM_SOURCE_H

#include <array>
#include <cstddef>
#include <cstdint>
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

    std::uint8_t next()
    {
        if (m_next == m_end)
            std::tie(m_next, m_end) = m_source.nextBytes(m_next, 1);
        return *m_next++;
    }

    std::uint16_t next16()
    {
        if (m_end - m_next < 2)
            std::tie(m_next, m_end) = m_source.nextBytes(m_next, 2);
        const std::uint16_t value = static_cast<std::uint16_t>(m_next[0] | m_next[1] << 8);
        m_next += 2;
        return value;
    }

private:
    RandomSource &m_source;
    const std::uint8_t *m_next;
    const std::uint8_t *m_end;
};

// Draws symbol indices 0 to size - 1 from single bytes by rejection: bytes
// at or above the largest multiple of size below 256 are thrown away, so
// every index is equally likely.
class SymbolDraw
{
public:
    explicit SymbolDraw(unsigned size);

    template <typename Bytes> unsigned operator()(Bytes &random) const
    {
        for (;;) {
            const std::uint8_t index = m_indexOfByte[random.next()];
            if (index != kRejected)
                return index;
        }
    }

private:
    static constexpr std::uint8_t kRejected = 0xFF;
    std::array<std::uint8_t, 256> m_indexOfByte;
};

// Draws two symbols at once from 16 random bits: values at or above the
// largest multiple of size² below 65536 are thrown away, and the rest map
// evenly onto the size² pairs. Yields the pair as the two characters.
class SymbolPairDraw
{
public:
    SymbolPairDraw(const char *alphabet, unsigned size);

    // The two characters as they stand in memory, the first one lower.
    template <typename Bytes> std::uint16_t operator()(Bytes &random) const
    {
        for (;;) {
            const std::uint16_t pair = m_pairOfValue[random.next16()];
            if (pair != kRejected)
                return pair;
        }
    }

private:
    static constexpr std::uint16_t kRejected = 0;
    std::vector<std::uint16_t> m_pairOfValue;
};

#endif
