// Two symbols from each 16-bit random value, without bias.
#ifndef SYMBOL_PAIR_DRAW_H
#define SYMBOL_PAIR_DRAW_H

#include "large_array.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Turns 16-bit random values into pairs of symbols by rejection: values at
// or above the largest multiple of size² below 65536 are thrown away, and
// the rest map evenly onto the size² pairs, so both symbols of a pair are
// independent and uniform. Value v gives the pair v mod size², that is the
// symbols (v mod size²) / size and (v mod size²) mod size.
class SymbolPairDraw
{
public:
    // Portable: the plain table lookup only, even where wide vector
    // instructions would give the same symbols faster.
    enum class Instructions { Fastest, Portable };

    SymbolPairDraw(const char *alphabet, unsigned size,
                   Instructions instructions = Instructions::Fastest);

    // Whether fill runs on the wide vector instructions (AVX-512 VBMI2).
    bool isWide() const { return m_wide; }

    // Reads values 16-bit values (two bytes each, the first one lower) and
    // writes the symbols of the accepted ones to out, which has room for
    // 2 * values bytes; returns how many symbols it wrote.
    std::size_t fill(const std::uint8_t *random, std::size_t values, char *out) const
    {
        char *const start = out;
        std::size_t i = 0;
        if (m_wide) {
            i = values / kWideValues * kWideValues;
            out += fillWide(random, i / kWideValues, out);
            random += 2 * i;
        }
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
    static constexpr std::size_t kWideValues = 32; // one 512-bit vector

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

    // The same mapping computed for 32 values at a time with AVX-512, where
    // the processor has it; returns how many symbols it wrote.
    std::size_t fillWide(const std::uint8_t *random, std::size_t vectors, char *out) const;
    bool setUpWide(const char *alphabet, unsigned size);

    LargeArray<std::uint16_t> m_pairOfValue; // the two characters as in memory
    bool m_wide = false;
    unsigned m_size = 0;
    unsigned m_pairs = 0;    // size²
    unsigned m_accepted = 0; // values below this give a pair
    // For the wide path: division by size² and by size as a high multiply
    // and a shift, checked exact for every value.
    std::uint16_t m_pairsMultiplier = 0;
    unsigned m_pairsShift = 0;
    std::uint16_t m_sizeMultiplier = 0;
    unsigned m_sizeShift = 0;
    char m_alphabet[64] = {};
};

#endif
