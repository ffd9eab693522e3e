// Two symbols from each 16-bit random value, without bias.
#include "symbol_pair_draw.h"

#include "simd.h"

#include <QtAlgorithms>

#include <optional>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace
{

// A multiplier and shift with (value * multiplier) >> (16 + shift) equal to
// value / divisor for every value below limit, if there is one.
std::optional<std::pair<std::uint16_t, unsigned>> exactDivision(unsigned divisor, unsigned limit)
{
    for (unsigned shift = 0; shift < 16; ++shift) {
        const std::uint64_t multiplier =
            ((std::uint64_t(1) << (16 + shift)) + divisor - 1) / divisor;
        if (multiplier > 0xFFFF)
            break;
        bool exact = true;
        for (unsigned value = 0; value < limit && exact; ++value)
            exact = ((value * multiplier) >> (16 + shift)) == value / divisor;
        if (exact)
            return std::make_pair(static_cast<std::uint16_t>(multiplier), shift);
    }
    return std::nullopt;
}

} // namespace

SymbolPairDraw::SymbolPairDraw(const char *alphabet, unsigned size, Instructions instructions)
    : m_pairOfValue(65536)
{
    if (size == 0 || size > 255)
        throw std::invalid_argument("alphabet size out of range");
    m_size = size;
    m_pairs = size * size;
    m_accepted = 65536 - 65536 % m_pairs;
    for (unsigned value = 0; value < m_accepted; ++value) {
        const unsigned pair = value % m_pairs;
        const char symbols[2] = {alphabet[pair / size], alphabet[pair % size]};
        std::memcpy(&m_pairOfValue[value], symbols, sizeof symbols);
    }
    // The values above stay kRejected: no symbol is a NUL character.
    if (instructions == Instructions::Fastest)
        m_wide = setUpWide(alphabet, size);
}

bool SymbolPairDraw::setUpWide(const char *alphabet, unsigned size)
{
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx512bw") || !__builtin_cpu_supports("avx512vbmi") ||
        !__builtin_cpu_supports("avx512vbmi2") || size > sizeof m_alphabet)
        return false;
    const auto byPairs = exactDivision(m_pairs, m_accepted);
    const auto bySize = exactDivision(size, m_pairs);
    if (!byPairs || !bySize)
        return false;
    std::tie(m_pairsMultiplier, m_pairsShift) = *byPairs;
    std::tie(m_sizeMultiplier, m_sizeShift) = *bySize;
    std::memcpy(m_alphabet, alphabet, size);
    return true;
}

__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2"))) std::size_t
SymbolPairDraw::fillWide(const std::uint8_t *random, std::size_t vectors, char *out) const
{
    // The last value kept, not the first thrown away: where the pairs
    // divide 65,536 every value is kept, and 65,536 has no 16-bit lane.
    const __m512i lastAccepted = _mm512_set1_epi16(static_cast<short>(m_accepted - 1));
    const __m512i pairs = _mm512_set1_epi16(static_cast<short>(m_pairs));
    const __m512i size = _mm512_set1_epi16(static_cast<short>(m_size));
    const __m512i pairsMultiplier = _mm512_set1_epi16(static_cast<short>(m_pairsMultiplier));
    const __m512i sizeMultiplier = _mm512_set1_epi16(static_cast<short>(m_sizeMultiplier));
    const __m128i pairsShift = _mm_cvtsi32_si128(static_cast<int>(m_pairsShift));
    const __m128i sizeShift = _mm_cvtsi32_si128(static_cast<int>(m_sizeShift));
    const __m512i symbols = _mm512_loadu_si512(m_alphabet);
    char *const start = out;
    for (std::size_t i = 0; i < vectors; ++i, random += 2 * kWideValues) {
        // Little-endian lanes: the first byte of each value is its lower.
        const __m512i values = _mm512_loadu_si512(random);
        const __mmask32 keep = _mm512_cmple_epu16_mask(values, lastAccepted);
        const __m512i quotient =
            _mm512_srl_epi16(_mm512_mulhi_epu16(values, pairsMultiplier), pairsShift);
        const __m512i pair = _mm512_sub_epi16(values, _mm512_mullo_epi16(quotient, pairs));
        const __m512i first = _mm512_srl_epi16(_mm512_mulhi_epu16(pair, sizeMultiplier), sizeShift);
        const __m512i second = _mm512_sub_epi16(pair, _mm512_mullo_epi16(first, size));
        // Symbol indices in the two bytes of each lane, looked up in place.
        const __m512i indices = _mm512_or_si512(first, _mm512_slli_epi16(second, 8));
        const __m512i chars = _mm512_maskz_permutexvar_epi8(~__mmask64(0), indices, symbols);
        _mm512_storeu_si512(out, _mm512_maskz_compress_epi16(keep, chars));
        out += 2 * static_cast<unsigned>(qPopulationCount(keep));
    }
    return static_cast<std::size_t>(out - start);
}
