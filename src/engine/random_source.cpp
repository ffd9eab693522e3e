// A ChaCha20 keystream, from libsodium.
#include "random_source.h"

#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace
{

constexpr std::size_t kBlockSize = 64 * 1024;

void initialiseSodium()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

} // namespace

RandomSource::RandomSource(const Key &key) : m_key(key), m_block(kBlockSize), m_position(kBlockSize)
{
    initialiseSodium();
    static_assert(kKeySize == crypto_stream_chacha20_KEYBYTES, "ChaCha20 key size");
}

RandomSource::~RandomSource()
{
    sodium_memzero(m_key.data(), m_key.size());
    sodium_memzero(m_block.data(), m_block.size());
}

RandomSource &RandomSource::process()
{
    static RandomSource source([] {
        initialiseSodium();
        Key key;
        randombytes_buf(key.data(), key.size());
        return key;
    }());
    return source;
}

void RandomSource::refill()
{
    // Each block is the keystream under a fresh nonce, so no block repeats.
    unsigned char nonce[crypto_stream_chacha20_NONCEBYTES];
    static_assert(sizeof nonce == sizeof m_nonce, "64-bit ChaCha20 nonce");
    std::memcpy(nonce, &m_nonce, sizeof nonce);
    ++m_nonce;
    crypto_stream_chacha20(m_block.data(), m_block.size(), nonce, m_key.data());
    m_position = 0;
}

std::pair<const std::uint8_t *, const std::uint8_t *>
RandomSource::nextBytes(const std::uint8_t *readUpTo, std::size_t atLeast)
{
    if (readUpTo)
        m_position = static_cast<std::size_t>(readUpTo - m_block.data());
    if (m_block.size() - m_position < atLeast)
        refill();
    return {m_block.data() + m_position, m_block.data() + m_block.size()};
}

RandomSource::Key RandomSource::nextKey()
{
    Key key;
    fill(key.data(), key.size());
    return key;
}

void RandomSource::fill(unsigned char *out, std::size_t size)
{
    for (std::size_t i = 0; i < size; i += sizeof(std::uint64_t)) {
        const std::uint64_t word = nextWord();
        std::memcpy(out + i, &word, sizeof word);
    }
}

std::uint64_t RandomSource::nextWord()
{
    if (m_block.size() - m_position < sizeof(std::uint64_t))
        refill();
    std::uint64_t word;
    std::memcpy(&word, m_block.data() + m_position, sizeof word);
    m_position += sizeof word;
    return word;
}

std::uint64_t RandomSource::uniform(std::uint64_t bound)
{
    // Reject the top (2^64 mod bound) values so that every residue is hit
    // by the same number of words.
    const std::uint64_t threshold = (0 - bound) % bound;
    for (;;) {
        const std::uint64_t word = nextWord();
        if (word >= threshold)
            return word % bound;
    }
}
