// FF1's rounds over many codes at once in vector registers, a file per set of instructions.
#ifndef FF1_WIDE_H
#define FF1_WIDE_H

#include "ff1.h"

#include <cstddef>
#include <cstdint>

// What every round of one Ff1 shares: the AES round keys, the CBC-MAC state
// before Q's last block (as two words), where the round number goes in that
// block's tail, whether y is 12 bytes (else 8), and the two moduli.
struct Ff1WideRounds {
    const std::uint8_t (*roundKeys)[16];
    std::uint64_t chain0;
    std::uint64_t chain1;
    int shift;
    bool twelveBytes;
    const Ff1::WideModulus *moduli;
};

// Each enciphers or deciphers (as Ff1::decryptBelow with bound) the first
// codes of values, as many whole groups as count holds, and returns how many:
// the rest are left to the integer rounds. The caller checks the processor.

// AVX-512 (F, BW, DQ) with the vector AES instructions: groups of 32.
std::size_t wideRounds512(const Ff1WideRounds &rounds, bool decrypt, std::uint64_t bound,
                          Ff1::Halves *values, std::size_t count);

// AVX2 and FMA, with the 256-bit vector AES instructions (Vaes) or AES-NI,
// each compiled for its own processors: groups of 32 where both moduli are
// below 2^44, else of 16.
std::size_t wideRounds256Vaes(const Ff1WideRounds &rounds, bool decrypt, std::uint64_t bound,
                              Ff1::Halves *values, std::size_t count);
std::size_t wideRounds256AesNi(const Ff1WideRounds &rounds, bool decrypt, std::uint64_t bound,
                               Ff1::Halves *values, std::size_t count);

#endif
