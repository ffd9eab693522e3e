// AES-128 encryption of many blocks at once with the processor's AES instructions.
#ifndef AES128_H
#define AES128_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

// The block cipher of FIPS-197 with a 128-bit key, encryption only (all that
// a Feistel network's round function needs). Blocks are encrypted in groups,
// so that the instructions of several blocks overlap: four or two at a time
// with the vector AES instructions where the processor has them, otherwise
// one at a time with AES-NI, and on a processor without AES instructions by
// libgcrypt, one caller at a time.
class Aes128
{
public:
    using Key = std::array<std::uint8_t, 16>;
    static constexpr std::size_t kBlockSize = 16;

    // Instruction sets from the fastest: the processor's best, unless tests and
    // measurements limit new Aes128s to a slower one (limitTo, or the
    // environment's COUPON_INSTRUCTIONS, read once: 512, 256, aes-ni or library).
    enum class Instructions { Vector512, Vector256, AesNi, Library };
    static Instructions fastestInstructions();
    static void limitTo(Instructions fastest);
    static Instructions instructions(); // what a new Aes128 uses
    // Whether the processor has AVX2 and FMA, for arithmetic four 64-bit
    // lanes a register beside the AES instructions of 256 or 128 bits.
    static bool hasAvx2();

    explicit Aes128(const Key &key);
    ~Aes128();
    Aes128(const Aes128 &) = delete;
    Aes128 &operator=(const Aes128 &) = delete;

    // The instructions this one uses now: on the 512-bit ones, FF1 takes
    // eight codes a register; on the 256-bit ones or AES-NI, with AVX2,
    // four.
    Instructions used() const;

    // Encrypts blocks of 16 bytes each from in to out (which may be in).
    void encrypt(const std::uint8_t *in, std::uint8_t *out, std::size_t blocks) const;

    // The eleven round keys, for code that runs AES rounds in registers.
    const std::uint8_t (*roundKeys() const)[16] { return m_roundKeys; }

private:
    struct Library;

    alignas(16) std::uint8_t m_roundKeys[11][16] = {};
    std::unique_ptr<Library> m_library;
};

#endif
