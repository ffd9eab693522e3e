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
    // Whether the 512-bit vector instructions are used: those of AES, four
    // blocks at a time, and the integer and floating-point ones that FF1
    // takes eight codes a round with. Where the processor has them, unless
    // turned off (tests and measurements of the other path).
    static bool wide();
    static void setWideAllowed(bool allowed);

    explicit Aes128(const Key &key);

    // Encrypts blocks of 16 bytes each from in to out (which may be in).
    void encrypt(const std::uint8_t *in, std::uint8_t *out, std::size_t blocks) const;

    // The eleven round keys, for code that runs AES rounds in registers.
    const std::uint8_t (*roundKeys() const)[16] { return m_roundKeys; }

private:
    alignas(16) std::uint8_t m_roundKeys[11][16];
};

#endif
