// FF1 (NIST SP 800-38G): a keyed permutation of the strings of n digits in a radix.
#ifndef FF1_H
#define FF1_H

#include "aes128.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// FF1's ten-round Feistel network with AES-128, for strings whose two halves
// each fit in 64 bits as numbers. A string is handled as its halves' values,
// as FF1 numbers them: the first floor(n/2) digits and the rest, each read
// most significant digit first. Many strings are enciphered at once, round
// by round, so that their AES blocks overlap.
class Ff1
{
public:
    struct Halves {
        std::uint64_t a; // the first floor(n/2) digits
        std::uint64_t b; // the other ceil(n/2)
    };
    // Strings enciphered together; callers may pass any number.
    static constexpr std::size_t kGroup = 64;

    // The most digits whose halves still fit: radix^ceil(n/2) < 2^64.
    static int maxDigits(unsigned radix);
    // FF1's smallest domain: radix^n >= 1,000,000.
    static bool domainAllowed(unsigned radix, int digits);

    // Remainders modulo one value in a few multiplications, from its
    // precomputed reciprocal (Möller and Granlund's division by invariant
    // integers), without a division instruction per value.
    struct Modulus {
        std::uint64_t value = 0;
        std::uint64_t normalized = 0; // value shifted until its top bit is set
        std::uint64_t reciprocal = 0;
        int shift = 0;
        void set(std::uint64_t modulus);
        // (high * 2^64 + low) mod value; high < 2^32. The first correction
        // is taken about half of the time: a mask, not a branch.
        std::uint64_t reduce(std::uint64_t high, std::uint64_t low) const
        {
            __extension__ typedef unsigned __int128 u128;
            if (high >= value)
                high %= value;
            const std::uint64_t n1 = shift ? (high << shift) | (low >> (64 - shift)) : high;
            const std::uint64_t n0 = low << shift;
            const u128 q = u128(reciprocal) * n1 + ((u128(n1) << 64) | n0);
            const std::uint64_t q1 = static_cast<std::uint64_t>(q >> 64) + 1;
            const std::uint64_t q0 = static_cast<std::uint64_t>(q);
            std::uint64_t r = n0 - q1 * normalized;
            r += normalized & (std::uint64_t(0) - std::uint64_t(r > q0));
            if (r >= normalized) // rare
                r -= normalized;
            return r >> shift;
        }
    };

    // radix >= 2, digits at least 2 and at most maxDigits(radix); tweak of
    // at most 64 bytes.
    Ff1(const Aes128::Key &key, unsigned radix, int digits, std::string_view tweak = {});

    // radix^floor(n/2) and radix^ceil(n/2): a and b are below them.
    std::uint64_t firstModulus() const { return m_modulus[0].value; }
    std::uint64_t secondModulus() const { return m_modulus[1].value; }

    void encrypt(Halves *values, std::size_t count) const;
    void decrypt(Halves *values, std::size_t count) const;
    // A first half that no deciphered code has.
    static constexpr std::uint64_t kNotBelow = ~std::uint64_t(0);
    // Deciphers as decrypt, but a code whose index, a * secondModulus() + b,
    // is at least bound may come out with a = kNotBelow: the last round,
    // which gives a, is skipped for codes deciphered together when the b
    // each already has puts every one of them at bound or above.
    void decryptBelow(Halves *values, std::size_t count, std::uint64_t bound) const;

    // What the eight-codes-a-register rounds need of one modulus: its
    // remainders come from a floating-point quotient, corrected exactly.
    struct WideModulus {
        std::uint64_t value;
        std::uint64_t scaled; // value << s, at least 2^44, so that quotients fit 52 bits
        double inverseScaled;
        double inverse;
        bool twoStages; // value < 2^44: scaled, then value
    };

private:
    template <bool Decrypt> void run(Halves *values, std::size_t count, std::uint64_t bound) const;

    Aes128 m_aes;
    int m_bytes;  // b: bytes of the number of a half ceil(n/2) digits long
    int m_yBytes; // d: bytes of the round function's output that are used
    Modulus m_modulus[2];
    // Moduli below 2^52 (halves of up to 52 bits) may take the wide rounds.
    bool m_wideRounds = false;
    WideModulus m_wideModulus[2];
    // The CBC-MAC state before the last block of P || Q, already mixed with
    // the bytes of that block that are the same in every round.
    alignas(16) std::uint8_t m_chain[16];
};

#endif
