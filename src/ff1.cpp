// FF1 over two 64-bit halves, many strings a round at a time.
#include "ff1.h"

#include "simd.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{

__extension__ typedef unsigned __int128 u128;

std::uint64_t bigEndian64(const std::uint8_t *bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    return __builtin_bswap64(word);
}

std::uint32_t bigEndian32(const std::uint8_t *bytes)
{
    std::uint32_t word;
    std::memcpy(&word, bytes, 4);
    return __builtin_bswap32(word);
}

// radix^digits, or 0 past 64 bits.
std::uint64_t power(unsigned radix, int digits)
{
    std::uint64_t value = 1;
    for (int i = 0; i < digits; ++i) {
        if (value > std::numeric_limits<std::uint64_t>::max() / radix)
            return 0;
        value *= radix;
    }
    return value;
}

// All ones when condition holds, else zero.
std::uint64_t maskIf(bool condition)
{
    return std::uint64_t(0) - std::uint64_t(condition);
}

int bitLength(std::uint64_t value)
{
    return value == 0 ? 0 : 64 - __builtin_clzll(value);
}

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

int Ff1::maxDigits(unsigned radix)
{
    int half = 0;
    while (power(radix, half + 1) != 0)
        ++half;
    return 2 * half;
}

bool Ff1::domainAllowed(unsigned radix, int digits)
{
    if (radix < 2 || digits < 2)
        return false;
    const std::uint64_t domain = power(radix, digits);
    return domain == 0 || domain >= 1000000;
}

void Ff1::Modulus::set(std::uint64_t modulus)
{
    value = modulus;
    shift = __builtin_clzll(modulus);
    normalized = modulus << shift;
    reciprocal = static_cast<std::uint64_t>(~u128(0) / normalized); // less 2^64
}

Ff1::Ff1(const Aes128::Key &key, unsigned radix, int digits, std::string_view tweak) : m_aes(key)
{
    const int u = digits / 2;
    const int v = digits - u;
    m_modulus[0].set(power(radix, u));
    m_modulus[1].set(power(radix, v));
    // b = ceil(ceil(v * log2(radix)) / 8), and ceil(log2(x)) is the length
    // of x - 1 in bits.
    m_bytes = (bitLength(m_modulus[1].value - 1) + 7) / 8;
    m_yBytes = 4 * ((m_bytes + 3) / 4) + 4;
    m_wideRounds = m_modulus[1].value < (std::uint64_t(1) << 52);
    for (int i = 0; i < 2; ++i) {
        WideModulus &wide = m_wideModulus[i];
        wide.value = m_modulus[i].value;
        const int bits = bitLength(wide.value);
        wide.twoStages = bits <= 44;
        wide.scaled = wide.twoStages ? wide.value << (45 - bits) : wide.value;
        wide.inverseScaled = 1.0 / double(wide.scaled);
        wide.inverse = 1.0 / double(wide.value);
    }

    const std::uint32_t n = static_cast<std::uint32_t>(digits);
    const std::uint32_t t = static_cast<std::uint32_t>(tweak.size());
    // P || Q without Q's last block, whose tail changes every round.
    std::uint8_t message[16 + 64 + 32] = {1,
                                          2,
                                          1,
                                          std::uint8_t(radix >> 16),
                                          std::uint8_t(radix >> 8),
                                          std::uint8_t(radix),
                                          10,
                                          std::uint8_t(u % 256),
                                          std::uint8_t(n >> 24),
                                          std::uint8_t(n >> 16),
                                          std::uint8_t(n >> 8),
                                          std::uint8_t(n),
                                          std::uint8_t(t >> 24),
                                          std::uint8_t(t >> 16),
                                          std::uint8_t(t >> 8),
                                          std::uint8_t(t)};
    // An empty tweak may have no data at all: memcpy wants a real pointer.
    if (!tweak.empty())
        std::memcpy(message + 16, tweak.data(), tweak.size());
    const std::size_t qLength = (tweak.size() + 1 + m_bytes + 15) / 16 * 16;
    const std::size_t total = 16 + qLength; // zero padding already in place
    std::uint8_t chain[16] = {};
    for (std::size_t block = 0; block + 16 < total; block += 16) {
        for (int i = 0; i < 16; ++i)
            chain[i] ^= message[block + i];
        m_aes.encrypt(chain, chain, 1);
    }
    // The last block's fixed bytes: the tweak's or the padding's tail; the
    // round number and the half's bytes go in per round.
    for (int i = 0; i < 16; ++i)
        m_chain[i] = chain[i] ^ message[total - 16 + i];
}

template <bool Decrypt> void Ff1::run(Halves *values, std::size_t count, std::uint64_t bound) const
{
    alignas(64) std::uint8_t blocks[kGroup][16];
    std::uint64_t chain0, chain1;
    std::memcpy(&chain0, m_chain, 8);
    std::memcpy(&chain1, m_chain + 8, 8);
    const int shift = 8 * m_bytes;
    std::size_t done = 0;
    if (m_wideRounds && m_aes.wide()) {
        for (; done + 32 <= count; done += 32)
            wideRounds<Decrypt>(m_aes.roundKeys(), chain0, chain1, shift, m_yBytes == 12,
                                m_wideModulus, bound, values + done);
    }
    for (std::size_t first = done; first < count; first += kGroup) {
        Halves *const group = values + first;
        const std::size_t size = count - first < kGroup ? count - first : kGroup;
        for (int step = 0; step < 10; ++step) {
            if (Decrypt && step == 9 && std::all_of(group, group + size, [bound](const Halves &x) {
                    return x.a >= bound;
                })) {
                for (std::size_t j = 0; j < size; ++j)
                    group[j] = {kNotBelow, group[j].a};
                break;
            }
            const unsigned round = Decrypt ? 9 - step : step;
            const Modulus &modulus = m_modulus[round % 2];
            // Q's last block: the round number, then the half in b bytes.
            for (std::size_t j = 0; j < size; ++j) {
                const std::uint64_t half = Decrypt ? group[j].a : group[j].b;
                const u128 tail = (u128(round) << shift) | half;
                const std::uint64_t word0 =
                    chain0 ^ __builtin_bswap64(static_cast<std::uint64_t>(tail >> 64));
                const std::uint64_t word1 =
                    chain1 ^ __builtin_bswap64(static_cast<std::uint64_t>(tail));
                std::memcpy(blocks[j], &word0, 8);
                std::memcpy(blocks[j] + 8, &word1, 8);
            }
            m_aes.encrypt(blocks[0], blocks[0], size);
            for (std::size_t j = 0; j < size; ++j) {
                // y: the first d bytes of the output, big-endian.
                const std::uint64_t head = bigEndian64(blocks[j]);
                const std::uint64_t y =
                    m_yBytes == 8
                        ? modulus.reduce(0, head)
                        : modulus.reduce(head >> 32, (head << 32) | bigEndian32(blocks[j] + 8));
                Halves &x = group[j];
                // Additions modulo m by masks: their carries are random, and
                // a branch on them would be mispredicted half of the time.
                if (Decrypt) {
                    const std::uint64_t c = x.b - y + (modulus.value & maskIf(x.b < y));
                    x.b = x.a;
                    x.a = c;
                } else {
                    const std::uint64_t complement = modulus.value - y;
                    const std::uint64_t c =
                        x.a - complement + (modulus.value & maskIf(x.a < complement));
                    x.a = x.b;
                    x.b = c;
                }
            }
        }
    }
}

void Ff1::encrypt(Halves *values, std::size_t count) const
{
    run<false>(values, count, 0);
}

void Ff1::decrypt(Halves *values, std::size_t count) const
{
    // No b reaches this bound: every code deciphered whole.
    run<true>(values, count, kNotBelow);
}

void Ff1::decryptBelow(Halves *values, std::size_t count, std::uint64_t bound) const
{
    run<true>(values, count, bound);
}
