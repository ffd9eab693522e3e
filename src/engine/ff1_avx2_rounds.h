// FF1's rounds four codes a register with AVX2 and FMA, for the file that compiles them for one
// set of AES instructions.
#ifndef FF1_AVX2_ROUNDS_H
#define FF1_AVX2_ROUNDS_H

#include "ff1_wide.h"

#include "simd.h"

#include <cstring>
#include <limits>

namespace
{

// What the four-codes-a-register rounds do with 64-bit lanes that AVX2 lacks
// instructions for (AVX-512 has them): conversions to and from doubles and the
// low half of a product. Inlined into the rounds, which carry the target. The
// target is FF1_AVX2_TARGET, which the file including this defines: with the
// vector AES instructions for the rounds that use them, without for those of
// AES-NI, so that the compiler cannot widen their AES into instructions the
// processor lacks.
#define FF1_AVX2 __attribute__((target(FF1_AVX2_TARGET), always_inline)) inline

// x as a double, rounded once: the high and low 32 bits exactly, then their sum.
FF1_AVX2 __m256d toDouble(__m256i x)
{
    const __m256d twoTo84 = _mm256_set1_pd(19342813113834066795298816.0);
    const __m256d twoTo84And52 = _mm256_set1_pd(19342813118337666422669312.0);
    const __m256d twoTo52 = _mm256_set1_pd(4503599627370496.0);
    const __m256i high = _mm256_or_si256(_mm256_srli_epi64(x, 32), _mm256_castpd_si256(twoTo84));
    const __m256i low = _mm256_blend_epi32(x, _mm256_castpd_si256(twoTo52), 0xaa);
    return _mm256_add_pd(_mm256_sub_pd(_mm256_castsi256_pd(high), twoTo84And52),
                         _mm256_castsi256_pd(low));
}

// x (below 2^52) as a double, exactly.
FF1_AVX2 __m256d smallToDouble(__m256i x)
{
    const __m256d twoTo52 = _mm256_set1_pd(4503599627370496.0);
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(x, _mm256_castpd_si256(twoTo52))),
                         twoTo52);
}

// Whole doubles of magnitude below 2^51 to integers and back, exactly: added
// to 1.5 * 2^52, a double's low bits are the number, in two's complement.
FF1_AVX2 __m256i wholeToInteger(__m256d x)
{
    const __m256d magic = _mm256_set1_pd(6755399441055744.0);
    return _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(x, magic)),
                            _mm256_castpd_si256(magic));
}

// A whole double from 0 to 2^52 to its integer: added to 2^52, its bits are
// 2^52's and the number (2^52 itself gives 2^53's, whose difference is 2^52).
FF1_AVX2 __m256i quotientToInteger(__m256d x)
{
    const __m256d twoTo52 = _mm256_set1_pd(4503599627370496.0);
    return _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(x, twoTo52)),
                            _mm256_castpd_si256(twoTo52));
}

FF1_AVX2 __m256d integerToDouble(__m256i x)
{
    const __m256d magic = _mm256_set1_pd(6755399441055744.0);
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(x, _mm256_castpd_si256(magic))),
                         magic);
}

// x * y modulo 2^64 from three 32-bit products; yHigh is y >> 32.
FF1_AVX2 __m256i multiplyLow(__m256i x, __m256i y, __m256i yHigh)
{
    const __m256i cross =
        _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(x, 32), y), _mm256_mul_epu32(x, yHigh));
    return _mm256_add_epi64(_mm256_mul_epu32(x, y), _mm256_slli_epi64(cross, 32));
}

// Lanes where x >= y, for values below 2^63.
FF1_AVX2 __m256i atLeast(__m256i x, __m256i y)
{
    return _mm256_cmpgt_epi64(x, _mm256_sub_epi64(y, _mm256_set1_epi64x(1)));
}

// Sixteen codes through the ten rounds, four to a register, as the AVX-512
// rounds do eight: the round function's eight registers of two AES blocks each are
// enciphered by the 256-bit vector AES instructions, or, with AES-NI alone, a
// block at a time, sixteen in flight.
template <bool Decrypt, bool VectorAes>
__attribute__((target(FF1_AVX2_TARGET))) void
integerRounds(const std::uint8_t (*roundKeys)[16], std::uint64_t chain0, std::uint64_t chain1,
              int shift, bool twelveBytes, const Ff1::WideModulus *moduli, std::uint64_t bound,
              Ff1::Halves *values)
{
    constexpr int kRegisters = 4;
    __m256i keys[11];
#pragma GCC unroll 16
    for (int i = 0; i < 11; ++i)
        keys[i] = _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i *>(roundKeys[i])));
    const __m256i swap64 = _mm256_broadcastsi128_si256(
        _mm_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i swapLow32 = _mm256_broadcastsi128_si256(
        _mm_set_epi8(-128, -128, -128, -128, 8, 9, 10, 11, -128, -128, -128, -128, 0, 1, 2, 3));
    const __m256i word0 = _mm256_set1_epi64x(std::int64_t(chain0));
    const __m256i word1 = _mm256_set1_epi64x(std::int64_t(chain1));
    // The halves are stored a, b, a, b...: a register of a (codes 0, 2, 1, 3)
    // and one of b, put back the same way at the end.
    __m256i a[kRegisters], b[kRegisters];
#pragma GCC unroll 16
    for (int r = 0; r < kRegisters; ++r) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(values + 4 * r));
        const __m256i high =
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(values + 4 * r + 2));
        a[r] = _mm256_unpacklo_epi64(low, high);
        b[r] = _mm256_unpackhi_epi64(low, high);
    }
    const __m256d twoTo64 = _mm256_set1_pd(18446744073709551616.0);
    const __m256i zero = _mm256_setzero_si256();
    for (int step = 0; step < 10; ++step) {
        if (Decrypt && step == 9) {
            // a is the code's b from here on: at bound or above in every
            // lane, no index can be below bound. Unsigned, by the sign bit.
            const __m256i sign = _mm256_set1_epi64x(std::numeric_limits<std::int64_t>::min());
            const __m256i limit = _mm256_xor_si256(_mm256_set1_epi64x(std::int64_t(bound)), sign);
            __m256i below = zero;
#pragma GCC unroll 16
            for (int r = 0; r < kRegisters; ++r)
                below =
                    _mm256_or_si256(below, _mm256_cmpgt_epi64(limit, _mm256_xor_si256(a[r], sign)));
            if (_mm256_testz_si256(below, below)) {
#pragma GCC unroll 16
                for (int r = 0; r < kRegisters; ++r) {
                    b[r] = a[r];
                    a[r] = _mm256_set1_epi64x(std::int64_t(Ff1::kNotBelow));
                }
                break;
            }
        }
        const unsigned round = Decrypt ? 9 - step : step;
        const Ff1::WideModulus &m = moduli[round % 2];
        const __m256i value = _mm256_set1_epi64x(std::int64_t(m.value));
        const __m256i scaled = _mm256_set1_epi64x(std::int64_t(m.scaled));
        const __m256i roundBits = _mm256_set1_epi64x(std::int64_t(std::uint64_t(round) << shift));
        // Q's last block for each code: the fixed first word, then the round
        // number and the half, big-endian. Blocks of lanes 0 and 2 in one
        // register, of 1 and 3 in the other.
        __m256i blocks[2 * kRegisters];
#pragma GCC unroll 16
        for (int r = 0; r < kRegisters; ++r) {
            const __m256i tail = _mm256_or_si256(Decrypt ? a[r] : b[r], roundBits);
            const __m256i second = _mm256_xor_si256(_mm256_shuffle_epi8(tail, swap64), word1);
            blocks[2 * r] = _mm256_xor_si256(_mm256_unpacklo_epi64(word0, second), keys[0]);
            blocks[2 * r + 1] = _mm256_xor_si256(_mm256_unpackhi_epi64(word0, second), keys[0]);
        }
        if constexpr (VectorAes) {
#pragma GCC unroll 16
            for (int k = 1; k < 10; ++k)
#pragma GCC unroll 16
                for (int j = 0; j < 2 * kRegisters; ++j)
                    blocks[j] = _mm256_aesenc_epi128(blocks[j], keys[k]);
#pragma GCC unroll 16
            for (int j = 0; j < 2 * kRegisters; ++j)
                blocks[j] = _mm256_aesenclast_epi128(blocks[j], keys[10]);
        } else {
            __m128i single[4 * kRegisters];
#pragma GCC unroll 16
            for (int j = 0; j < 2 * kRegisters; ++j) {
                single[2 * j] = _mm256_castsi256_si128(blocks[j]);
                single[2 * j + 1] = _mm256_extracti128_si256(blocks[j], 1);
            }
#pragma GCC unroll 16
            for (int k = 1; k < 10; ++k) {
                const __m128i key = _mm256_castsi256_si128(keys[k]);
#pragma GCC unroll 16
                for (int j = 0; j < 4 * kRegisters; ++j)
                    single[j] = _mm_aesenc_si128(single[j], key);
            }
            const __m128i last = _mm256_castsi256_si128(keys[10]);
#pragma GCC unroll 16
            for (int j = 0; j < 2 * kRegisters; ++j)
                blocks[j] = _mm256_setr_m128i(_mm_aesenclast_si128(single[2 * j], last),
                                              _mm_aesenclast_si128(single[2 * j + 1], last));
        }
        const __m256i scaledHigh = _mm256_srli_epi64(scaled, 32);
        const __m256i valueHigh = _mm256_srli_epi64(value, 32);
#pragma GCC unroll 16
        for (int r = 0; r < kRegisters; ++r) {
            // y: the first 8 or 12 bytes of the output, as high * 2^64 + low.
            const __m256i first = _mm256_unpacklo_epi64(blocks[2 * r], blocks[2 * r + 1]);
            const __m256i head = _mm256_shuffle_epi8(first, swap64);
            __m256i low = head;
            __m256d estimate = toDouble(head);
            if (twelveBytes) {
                const __m256i second = _mm256_unpackhi_epi64(blocks[2 * r], blocks[2 * r + 1]);
                low = _mm256_or_si256(_mm256_slli_epi64(head, 32),
                                      _mm256_shuffle_epi8(second, swapLow32));
                estimate = _mm256_fmadd_pd(smallToDouble(_mm256_srli_epi64(head, 32)), twoTo64,
                                           toDouble(low));
            }
            // y mod scaled, as the AVX-512 rounds take it: a quotient of at most 2^52
            // within two of the true one; its remainder modulo 2^64.
            const __m256d quotient =
                _mm256_round_pd(_mm256_mul_pd(estimate, _mm256_set1_pd(m.inverseScaled)),
                                _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
            __m256i rest =
                _mm256_sub_epi64(low, multiplyLow(quotientToInteger(quotient), scaled, scaledHigh));
            if (m.twoStages) {
                const __m256d q =
                    _mm256_round_pd(_mm256_mul_pd(integerToDouble(rest), _mm256_set1_pd(m.inverse)),
                                    _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
                rest = _mm256_sub_epi64(rest, multiplyLow(wholeToInteger(q), value, valueHigh));
                rest = _mm256_sub_epi64(rest, _mm256_and_si256(atLeast(rest, value), value));
            } else {
#pragma GCC unroll 16
                for (int i = 0; i < 2; ++i)
                    rest = _mm256_add_epi64(
                        rest, _mm256_and_si256(_mm256_cmpgt_epi64(zero, rest), scaled));
#pragma GCC unroll 16
                for (int i = 0; i < 2; ++i)
                    rest = _mm256_sub_epi64(rest, _mm256_and_si256(atLeast(rest, scaled), scaled));
            }
            if (Decrypt) {
                // c = (b - y) mod m; b <- a; a <- c.
                __m256i c = _mm256_sub_epi64(b[r], rest);
                c = _mm256_add_epi64(c, _mm256_and_si256(_mm256_cmpgt_epi64(rest, b[r]), value));
                b[r] = a[r];
                a[r] = c;
            } else {
                // c = (a + y) mod m; a <- b; b <- c.
                __m256i c = _mm256_add_epi64(a[r], rest);
                c = _mm256_sub_epi64(c, _mm256_and_si256(atLeast(c, value), value));
                a[r] = b[r];
                b[r] = c;
            }
        }
    }
#pragma GCC unroll 16
    for (int r = 0; r < kRegisters; ++r) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(values + 4 * r),
                            _mm256_unpacklo_epi64(a[r], b[r]));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(values + 4 * r + 2),
                            _mm256_unpackhi_epi64(a[r], b[r]));
    }
}

// Thirty-two codes through the ten rounds as integerRounds, where both moduli
// are below 2^44 (codes of up to 26 digits, 18 letters or 16 letters and
// digits), with the remainders in doubles alone: AVX2's 64-bit lanes lack the
// integer products that integerRounds spends most of its instructions on.
//
// The halves are held as doubles x + 2^52, whose bits are 2^52's and x's. y
// is read as 32-bit limbs, each exact as a double; with q the floor of y's
// estimate over the scaled modulus s, and q * s = P + E exactly (E from a
// fused multiply-add), y - q * s is summed from the limbs and P and E in an
// order whose every sum is exact (it stays within a few s of zero: below
// 2^49), and then reduced modulo the modulus as the AVX-512 rounds reduce
// theirs.
//
// The codes go in two groups of sixteen, one a round behind the other: one
// group's AES blocks are enciphered while the other's remainders are taken,
// so that the AES unit and the arithmetic work side by side.
template <bool Decrypt, bool VectorAes, bool Twelve> class DoubleRounds
{
public:
    static constexpr int kRegisters = 4; // of four codes, in a group

    FF1_AVX2 DoubleRounds(const std::uint8_t (*roundKeys)[16], std::uint64_t chain0,
                          std::uint64_t chain1, int shift, const Ff1::WideModulus *moduli)
        : m_shift(shift)
    {
        for (int i = 0; i < 2; ++i) {
            // Below 2^44: exact as doubles.
            m_value[i] = _mm256_set1_pd(double(std::int64_t(moduli[i].value)));
            m_scaled[i] = _mm256_set1_pd(double(std::int64_t(moduli[i].scaled)));
            m_inverseScaled[i] = _mm256_set1_pd(moduli[i].inverseScaled);
            m_inverse[i] = _mm256_set1_pd(moduli[i].inverse);
        }
#pragma GCC unroll 11
        for (int i = 0; i < 11; ++i)
            m_keys[i] = _mm256_broadcastsi128_si256(
                _mm_load_si128(reinterpret_cast<const __m128i *>(roundKeys[i])));
        std::uint64_t key[2];
        std::memcpy(key, roundKeys[0], sizeof key);
        // The first word of each block, and the fixed part of the second,
        // with the first round key in them.
        m_firstWord = _mm256_set1_epi64x(std::int64_t(chain0 ^ key[0]));
        m_secondWord = _mm256_set1_epi64x(std::int64_t(chain1 ^ key[1]));
    }

    struct Group {
        __m256d a[kRegisters], b[kRegisters];
        __m256i blocks[2 * kRegisters];
        // False once its last round is skipped (deciphering: every code at
        // the bound or above); a then holds the codes' b.
        bool live = true;
    };

    FF1_AVX2 void load(Group &g, const Ff1::Halves *values) const
    {
        const __m256i bias = _mm256_castpd_si256(twoTo52());
#pragma GCC unroll 4
        for (int r = 0; r < kRegisters; ++r) {
            const __m256i low =
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(values + 4 * r));
            const __m256i high =
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(values + 4 * r + 2));
            g.a[r] = _mm256_castsi256_pd(_mm256_or_si256(_mm256_unpacklo_epi64(low, high), bias));
            g.b[r] = _mm256_castsi256_pd(_mm256_or_si256(_mm256_unpackhi_epi64(low, high), bias));
        }
    }

    // A group whose last round was skipped has a = kNotBelow and b = its a.
    FF1_AVX2 void store(const Group &g, Ff1::Halves *values) const
    {
        const __m256i bias = _mm256_castpd_si256(twoTo52());
#pragma GCC unroll 4
        for (int r = 0; r < kRegisters; ++r) {
            const __m256i x = g.live ? _mm256_xor_si256(_mm256_castpd_si256(g.a[r]), bias)
                                     : _mm256_set1_epi64x(-1);
            const __m256i y = _mm256_xor_si256(_mm256_castpd_si256(g.live ? g.b[r] : g.a[r]), bias);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(values + 4 * r),
                                _mm256_unpacklo_epi64(x, y));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(values + 4 * r + 2),
                                _mm256_unpackhi_epi64(x, y));
        }
    }

    // Q's last block for each code of the group in the round of this step:
    // the fixed first word, then the round number and the half, big-endian.
    // Blocks of lanes 0 and 2 in one register, of 1 and 3 in the other.
    FF1_AVX2 void build(Group &g, int step) const
    {
        const unsigned round = Decrypt ? 9 - unsigned(step) : unsigned(step);
        // The half's bits with 2^52's exponent turned into the round number.
        const __m256i roundBits = _mm256_set1_epi64x(
            std::int64_t((std::uint64_t(round) << m_shift) ^ 0x4330000000000000u));
        const __m256i swap64 = _mm256_broadcastsi128_si256(
            _mm_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7));
#pragma GCC unroll 4
        for (int r = 0; r < kRegisters; ++r) {
            const __m256i tail =
                _mm256_xor_si256(_mm256_castpd_si256(Decrypt ? g.a[r] : g.b[r]), roundBits);
            const __m256i word = _mm256_xor_si256(_mm256_shuffle_epi8(tail, swap64), m_secondWord);
            g.blocks[2 * r] = _mm256_unpacklo_epi64(m_firstWord, word);
            g.blocks[2 * r + 1] = _mm256_unpackhi_epi64(m_firstWord, word);
        }
    }

    // Whether every code of the group is at bound or above before the last
    // round of deciphering (a is then the code's b): that round is skipped.
    FF1_AVX2 bool allAbove(const Group &g, std::uint64_t bound) const
    {
        if (bound >= (std::uint64_t(1) << 52))
            return false;
        const __m256d limit = _mm256_set1_pd(double(bound) + 4503599627370496.0);
        __m256d below = _mm256_setzero_pd();
#pragma GCC unroll 4
        for (int r = 0; r < kRegisters; ++r)
            below = _mm256_or_pd(below, _mm256_cmp_pd(g.a[r], limit, _CMP_LT_OQ));
        return _mm256_testz_pd(below, below);
    }

    // One step: the AES rounds of one group's blocks (when aes) beside the
    // remainders of the other's (when arithmetic), a register at a time.
    FF1_AVX2 void step(Group &aesGroup, bool aes, Group &other, bool arithmetic, int step) const
    {
        if (aes)
            aesRounds(aesGroup, 1, 11);
        if (arithmetic)
#pragma GCC unroll 4
            for (int r = 0; r < kRegisters; ++r)
                remainder(other, r, step);
    }

private:
    FF1_AVX2 static __m256d twoTo52()
    {
        return _mm256_set1_pd(4503599627370496.0);
    }

    // The 32 bits that pick takes from each lane of word, times power / 2^52.
    FF1_AVX2 static __m256d limb(__m256i word, __m256i pick, __m256d power)
    {
        return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_shuffle_epi8(word, pick),
                                                                 _mm256_castpd_si256(power))),
                             power);
    }

    // AES rounds from to before to of the group's blocks (round 10 the last).
    FF1_AVX2 void aesRounds(Group &g, int from, int to) const
    {
        if constexpr (VectorAes) {
#pragma GCC unroll 10
            for (int k = from; k < to; ++k)
#pragma GCC unroll 8
                for (__m256i &block : g.blocks)
                    block = k < 10 ? _mm256_aesenc_epi128(block, m_keys[k])
                                   : _mm256_aesenclast_epi128(block, m_keys[k]);
        } else {
            // Eight blocks in flight, four registers' halves at a time: as
            // many as the AES unit overlaps, and no more than the registers
            // hold.
#pragma GCC unroll 2
            for (int half = 0; half < 2; ++half) {
                __m128i single[8];
#pragma GCC unroll 4
                for (int j = 0; j < 4; ++j) {
                    single[2 * j] = _mm256_castsi256_si128(g.blocks[4 * half + j]);
                    single[2 * j + 1] = _mm256_extracti128_si256(g.blocks[4 * half + j], 1);
                }
#pragma GCC unroll 10
                for (int k = from; k < to; ++k) {
                    const __m128i key = _mm256_castsi256_si128(m_keys[k]);
#pragma GCC unroll 8
                    for (__m128i &block : single)
                        block = k < 10 ? _mm_aesenc_si128(block, key)
                                       : _mm_aesenclast_si128(block, key);
                }
#pragma GCC unroll 4
                for (int j = 0; j < 4; ++j)
                    g.blocks[4 * half + j] = _mm256_setr_m128i(single[2 * j], single[2 * j + 1]);
            }
        }
    }

    // The round's y for register r of the group, modulo the round's modulus,
    // added to a (enciphering) or taken from b (deciphering).
    FF1_AVX2 void remainder(Group &g, int r, int step) const
    {
        const unsigned round = Decrypt ? 9 - unsigned(step) : unsigned(step);
        const __m256d value = m_value[round % 2];
        const __m256d scaled = m_scaled[round % 2];
        // Bytes 0-3, 4-7 and 8-11 of each 64-bit lane of the blocks' words,
        // big-endian, as the lane's low 32 bits.
        const __m256i limb0 = _mm256_broadcastsi128_si256(
            _mm_set_epi8(-128, -128, -128, -128, 8, 9, 10, 11, -128, -128, -128, -128, 0, 1, 2, 3));
        const __m256i limb1 = _mm256_broadcastsi128_si256(_mm_set_epi8(
            -128, -128, -128, -128, 12, 13, 14, 15, -128, -128, -128, -128, 4, 5, 6, 7));
        // A double 2^k + n * 2^(k - 52) from n below 2^32 set into 2^k's bits.
        const __m256d twoTo116 = _mm256_set1_pd(83076749736557242056487941267521536.0);
        const __m256d twoTo84 = _mm256_set1_pd(19342813113834066795298816.0);
        // y's limbs: bytes 0-3, 4-7 and, of twelve, 8-11 of the output.
        const __m256i first = _mm256_unpacklo_epi64(g.blocks[2 * r], g.blocks[2 * r + 1]);
        const __m256d high = limb(first, limb0, Twelve ? twoTo116 : twoTo84);
        const __m256d middle = limb(first, limb1, Twelve ? twoTo84 : twoTo52());
        // The estimate leaves out the last limb: off by less than one scaled
        // modulus, it moves q by at most one.
        const __m256d estimate = Twelve ? _mm256_add_pd(high, middle) : high;
        const __m256d q = _mm256_round_pd(_mm256_mul_pd(estimate, m_inverseScaled[round % 2]),
                                          _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        const __m256d product = _mm256_mul_pd(q, scaled);
        const __m256d error = _mm256_fmsub_pd(q, scaled, product);
        __m256d rest;
        if (Twelve) {
            const __m256d low =
                limb(_mm256_unpackhi_epi64(g.blocks[2 * r], g.blocks[2 * r + 1]), limb0, twoTo52());
            rest = _mm256_add_pd(_mm256_add_pd(_mm256_sub_pd(high, product), middle),
                                 _mm256_sub_pd(low, error));
        } else {
            rest = _mm256_add_pd(_mm256_sub_pd(high, product), _mm256_sub_pd(middle, error));
        }
        // rest modulo the modulus: the floor of its quotient q2 is exact, or
        // one less where rest is a multiple of it, which leaves the
        // remainder at the modulus instead of 0: the correction of the sum
        // below takes it back all the same.
        const __m256d q2 = _mm256_round_pd(_mm256_mul_pd(rest, m_inverse[round % 2]),
                                           _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        if (Decrypt) {
            // c = (b - y) mod m = b - rest + q2 * m, below 2^52 (below 0)
            // taken up by m; b <- a; a <- c.
            __m256d c = _mm256_fmadd_pd(q2, value, _mm256_sub_pd(g.b[r], rest));
            c = _mm256_add_pd(c, _mm256_and_pd(_mm256_cmp_pd(c, twoTo52(), _CMP_LT_OQ), value));
            g.b[r] = g.a[r];
            g.a[r] = c;
        } else {
            // c = (a + y) mod m = a + rest - q2 * m, taken down by m from m
            // up; a <- b; b <- c.
            __m256d c = _mm256_fnmadd_pd(q2, value, _mm256_add_pd(g.a[r], rest));
            c = _mm256_sub_pd(
                c, _mm256_and_pd(_mm256_cmp_pd(c, _mm256_add_pd(twoTo52(), value), _CMP_GE_OQ),
                                 value));
            g.a[r] = g.b[r];
            g.b[r] = c;
        }
    }

    __m256i m_keys[11];
    __m256i m_firstWord, m_secondWord;
    // The two moduli's figures, by the round's parity.
    __m256d m_value[2], m_scaled[2], m_inverseScaled[2], m_inverse[2];
    int m_shift;
};

template <bool Decrypt, bool VectorAes, bool Twelve>
__attribute__((target(FF1_AVX2_TARGET))) void
roundsInDoubles(const std::uint8_t (*roundKeys)[16], std::uint64_t chain0, std::uint64_t chain1,
                int shift, const Ff1::WideModulus *moduli, std::uint64_t bound, Ff1::Halves *values)
{
    using Rounds = DoubleRounds<Decrypt, VectorAes, Twelve>;
    const Rounds rounds(roundKeys, chain0, chain1, shift, moduli);
    typename Rounds::Group x, y;
    constexpr int kCodes = 4 * Rounds::kRegisters;
    rounds.load(x, values);
    rounds.load(y, values + kCodes);
    rounds.build(x, 0);
    rounds.build(y, 0);
    rounds.step(y, true, x, false, 0);
    // x's AES beside y's remainders, then y's next AES beside x's remainders:
    // y's blocks are a step ahead of x's.
    for (int step = 0; step < 10; ++step) {
        rounds.step(x, x.live, y, y.live, step);
        if (step < 9 && y.live) {
            if (Decrypt && step == 8 && rounds.allAbove(y, bound))
                y.live = false;
            else
                rounds.build(y, step + 1);
        }
        rounds.step(y, step < 9 && y.live, x, x.live, step);
        if (step < 9 && x.live) {
            if (Decrypt && step == 8 && rounds.allAbove(x, bound))
                x.live = false;
            else
                rounds.build(x, step + 1);
        }
    }
    rounds.store(x, values);
    rounds.store(y, values + kCodes);
}

} // namespace

// The rounds of one set of AES instructions, as wideRounds256 promises them.
template <bool VectorAes>
std::size_t wideRounds256Of(const Ff1WideRounds &r, bool decrypt, std::uint64_t bound,
                            Ff1::Halves *values, std::size_t count)
{
    using Doubles = void (*)(const std::uint8_t(*)[16], std::uint64_t, std::uint64_t, int,
                             const Ff1::WideModulus *, std::uint64_t, Ff1::Halves *);
    using Integers = void (*)(const std::uint8_t(*)[16], std::uint64_t, std::uint64_t, int, bool,
                              const Ff1::WideModulus *, std::uint64_t, Ff1::Halves *);
    std::size_t done = 0;
    if (r.moduli[1].twoStages) { // both moduli below 2^44
        // By decrypt and twelveBytes.
        static constexpr Doubles kDoubles[2][2] = {
            {roundsInDoubles<false, VectorAes, false>, roundsInDoubles<false, VectorAes, true>},
            {roundsInDoubles<true, VectorAes, false>, roundsInDoubles<true, VectorAes, true>}};
        const Doubles rounds = kDoubles[decrypt][r.twelveBytes];
        for (; done + 32 <= count; done += 32)
            rounds(r.roundKeys, r.chain0, r.chain1, r.shift, r.moduli, bound, values + done);
    } else {
        static constexpr Integers kIntegers[2] = {integerRounds<false, VectorAes>,
                                                  integerRounds<true, VectorAes>};
        const Integers rounds = kIntegers[decrypt];
        for (; done + 16 <= count; done += 16)
            rounds(r.roundKeys, r.chain0, r.chain1, r.shift, r.twelveBytes, r.moduli, bound,
                   values + done);
    }
    return done;
}

#endif
