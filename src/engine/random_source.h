// A ChaCha20 keystream, from libsodium.
#ifndef RANDOM_SOURCE_H
#define RANDOM_SOURCE_H

#include <algorithm>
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

    // The source that the process's batches are keyed from.
    static RandomSource &process();

    // A fresh key from this stream, for a stream of another user's own:
    // whatever order the two are read in, no byte comes out of both.
    Key nextKey();
    // Fills size bytes (a multiple of eight) of out, eight at a time.
    void fill(unsigned char *out, std::size_t size);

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

// A keystream of its own, read through local pointers, which the compiler
// can keep in registers in a tight loop.
class RandomBytes
{
public:
    explicit RandomBytes(const RandomSource::Key &key) : m_source(key)
    {
        std::tie(m_next, m_end) = m_source.nextBytes(nullptr, 0);
    }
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
    RandomSource m_source;
    const std::uint8_t *m_next;
    const std::uint8_t *m_end;
};

#endif
