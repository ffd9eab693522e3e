// AES-128 encryption of many blocks at once with the processor's AES instructions.
#ifndef AES128_H
#define AES128_H

#include <array>
#include <cstddef>
#include <cstdint>

// The block cipher of FIPS-197 with a 128-bit key, encryption only (all that
// a Feistel network's round function needs). Blocks are encrypted in groups,
// so that the instructions of several blocks overlap: four at a time with
// the vector AES instructions where the processor has them, otherwise one
// at a time with AES-NI.
class Aes128
{
public:
    using Key = std::array<std::uint8_t, 16>;
    static constexpr std::size_t kBlockSize = 16;

    // Whether this processor has the AES instructions at all; without them
    // no Aes128 may be made.
    static bool available();
    // Whether the four-block vector instructions are in use.
    static bool wide();

    explicit Aes128(const Key &key);

    // Encrypts blocks of 16 bytes each from in to out (which may be in).
    void encrypt(const std::uint8_t *in, std::uint8_t *out, std::size_t blocks) const;

private:
    alignas(16) std::uint8_t m_roundKeys[11][16];
};

#endif
