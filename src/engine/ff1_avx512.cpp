// FF1's rounds eight codes a register, with AVX-512 and the vector AES instructions.
#include "ff1_wide.h"

#include "simd.h"

namespace
{

// GCC 12's AVX-512 headers start some intrinsics from an undefined register
// and then warn of it (its bug 105593).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Thirty-two codes through the ten rounds, eight to a register: the four
// registers' AES blocks (two registers of four each) overlap in the AES
// unit, and the remainders come from floating-point quotients.
template <bool Decrypt>
__attribute__((target("aes,sse4.1,vaes,avx512f,avx512bw,avx512dq"))) void
wideRounds(const std::uint8_t (*roundKeys)[16], std::uint64_t chain0, std::uint64_t chain1,
           int shift, bool twelveBytes, const Ff1::WideModulus *moduli, std::uint64_t bound,
           Ff1::Halves *values)
{
    constexpr int kRegisters = 4;
    __m512i keys[11];
    for (int i = 0; i < 11; ++i)
        keys[i] = _mm512_maskz_broadcast_i32x4(
            0xffff, _mm_load_si128(reinterpret_cast<const __m128i *>(roundKeys[i])));
    const __m512i swap64 = _mm512_maskz_broadcast_i32x4(
        0xffff, _mm_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7));
    // Bytes 8 to 11 of a block, big-endian, in the low half of its word.
    const __m512i swapLow32 =
        _mm512_maskz_broadcast_i32x4(0xffff, _mm_set_epi8(-128, -128, -128, -128, 8, 9, 10, 11,
                                                          -128, -128, -128, -128, 0, 1, 2, 3));
    const __m512i word0 = _mm512_set1_epi64(std::int64_t(chain0));
    const __m512i word1 = _mm512_set1_epi64(std::int64_t(chain1));
    // The halves are stored a, b, a, b...: split into registers of a and b.
    const __m512i evens = _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i odds = _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1);
    __m512i a[kRegisters], b[kRegisters];
    for (int r = 0; r < kRegisters; ++r) {
        const __m512i low = _mm512_loadu_si512(values + 8 * r);
        const __m512i high = _mm512_loadu_si512(values + 8 * r + 4);
        a[r] = _mm512_permutex2var_epi64(low, evens, high);
        b[r] = _mm512_permutex2var_epi64(low, odds, high);
    }
    const __m512d twoTo64 = _mm512_set1_pd(18446744073709551616.0);
    for (int step = 0; step < 10; ++step) {
        if (Decrypt && step == 9) {
            // a is the code's b from here on: at bound or above in every
            // lane, no index can be below bound.
            const __m512i limit = _mm512_set1_epi64(std::int64_t(bound));
            __mmask8 below = 0;
            for (int r = 0; r < kRegisters; ++r)
                below |= _mm512_cmplt_epu64_mask(a[r], limit);
            if (below == 0) {
                for (int r = 0; r < kRegisters; ++r) {
                    b[r] = a[r];
                    a[r] = _mm512_set1_epi64(std::int64_t(Ff1::kNotBelow));
                }
                break;
            }
        }
        const unsigned round = Decrypt ? 9 - step : step;
        const Ff1::WideModulus &m = moduli[round % 2];
        const __m512i value = _mm512_set1_epi64(std::int64_t(m.value));
        const __m512i scaled = _mm512_set1_epi64(std::int64_t(m.scaled));
        const __m512i roundBits = _mm512_set1_epi64(std::int64_t(std::uint64_t(round) << shift));
        // Q's last block for each code: the fixed first word, then the round
        // number and the half, big-endian. Blocks of codes 0, 2, 4, 6 in one
        // register, of 1, 3, 5, 7 in the other.
        __m512i blocks[2 * kRegisters];
        for (int r = 0; r < kRegisters; ++r) {
            const __m512i tail = _mm512_or_si512(Decrypt ? a[r] : b[r], roundBits);
            const __m512i second = _mm512_xor_si512(_mm512_shuffle_epi8(tail, swap64), word1);
            blocks[2 * r] = _mm512_xor_si512(_mm512_unpacklo_epi64(word0, second), keys[0]);
            blocks[2 * r + 1] = _mm512_xor_si512(_mm512_unpackhi_epi64(word0, second), keys[0]);
        }
        for (int k = 1; k < 10; ++k)
            for (int j = 0; j < 2 * kRegisters; ++j)
                blocks[j] = _mm512_aesenc_epi128(blocks[j], keys[k]);
        for (int j = 0; j < 2 * kRegisters; ++j)
            blocks[j] = _mm512_aesenclast_epi128(blocks[j], keys[10]);
        for (int r = 0; r < kRegisters; ++r) {
            // y: the first 8 or 12 bytes of the output, as high * 2^64 + low.
            const __m512i first = _mm512_unpacklo_epi64(blocks[2 * r], blocks[2 * r + 1]);
            const __m512i head = _mm512_shuffle_epi8(first, swap64);
            __m512i low = head;
            __m512d estimate = _mm512_cvtepu64_pd(head);
            if (twelveBytes) {
                const __m512i second = _mm512_unpackhi_epi64(blocks[2 * r], blocks[2 * r + 1]);
                low = _mm512_or_si512(_mm512_slli_epi64(head, 32),
                                      _mm512_shuffle_epi8(second, swapLow32));
                estimate = _mm512_fmadd_pd(_mm512_cvtepu64_pd(_mm512_srli_epi64(head, 32)), twoTo64,
                                           _mm512_cvtepu64_pd(low));
            }
            // y mod scaled: a quotient within two of the true one, whose
            // remainder, exact modulo 2^64, is then within two moduli.
            const __m512d quotient =
                _mm512_roundscale_pd(_mm512_mul_pd(estimate, _mm512_set1_pd(m.inverseScaled)),
                                     _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
            __m512i rest =
                _mm512_sub_epi64(low, _mm512_mullo_epi64(_mm512_cvttpd_epu64(quotient), scaled));
            if (m.twoStages) {
                // rest is within two scaled moduli of [0, scaled), below 2^47
                // either way: exact as a double, and its quotient by value is
                // off by less than 1 / value, so its floor is exact, or one
                // less where rest is a multiple of value.
                const __m512d q = _mm512_roundscale_pd(
                    _mm512_mul_pd(_mm512_cvtepi64_pd(rest), _mm512_set1_pd(m.inverse)),
                    _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
                rest = _mm512_sub_epi64(rest, _mm512_mullo_epi64(_mm512_cvttpd_epi64(q), value));
                rest =
                    _mm512_mask_sub_epi64(rest, _mm512_cmpge_epu64_mask(rest, value), rest, value);
            } else {
                for (int i = 0; i < 2; ++i)
                    rest = _mm512_mask_add_epi64(
                        rest, _mm512_cmplt_epi64_mask(rest, _mm512_setzero_si512()), rest, scaled);
                for (int i = 0; i < 2; ++i)
                    rest = _mm512_mask_sub_epi64(rest, _mm512_cmpge_epu64_mask(rest, scaled), rest,
                                                 scaled);
            }
            if (Decrypt) {
                // c = (b - y) mod m; b <- a; a <- c.
                __m512i c = _mm512_sub_epi64(b[r], rest);
                c = _mm512_mask_add_epi64(c, _mm512_cmplt_epu64_mask(b[r], rest), c, value);
                b[r] = a[r];
                a[r] = c;
            } else {
                // c = (a + y) mod m; a <- b; b <- c.
                __m512i c = _mm512_add_epi64(a[r], rest);
                c = _mm512_mask_sub_epi64(c, _mm512_cmpge_epu64_mask(c, value), c, value);
                a[r] = b[r];
                b[r] = c;
            }
        }
    }
    const __m512i lowHalves = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
    const __m512i highHalves = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
    for (int r = 0; r < kRegisters; ++r) {
        _mm512_storeu_si512(values + 8 * r, _mm512_permutex2var_epi64(a[r], lowHalves, b[r]));
        _mm512_storeu_si512(values + 8 * r + 4, _mm512_permutex2var_epi64(a[r], highHalves, b[r]));
    }
}

#pragma GCC diagnostic pop

} // namespace

std::size_t wideRounds512(const Ff1WideRounds &r, bool decrypt, std::uint64_t bound,
                          Ff1::Halves *values, std::size_t count)
{
    std::size_t done = 0;
    for (; done + 32 <= count; done += 32) {
        if (decrypt)
            wideRounds<true>(r.roundKeys, r.chain0, r.chain1, r.shift, r.twelveBytes, r.moduli,
                             bound, values + done);
        else
            wideRounds<false>(r.roundKeys, r.chain0, r.chain1, r.shift, r.twelveBytes, r.moduli,
                              bound, values + done);
    }
    return done;
}
