// FF1 over two 64-bit halves, many strings a round at a time.
#include "ff1.h"

#include "ff1_wide.h"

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
    if (m_wideRounds) {
        const Ff1WideRounds rounds{m_aes.roundKeys(), chain0,       chain1, shift,
                                   m_yBytes == 12,    m_wideModulus};
        switch (m_aes.used()) {
        case Aes128::Instructions::Vector512:
            done = wideRounds512(rounds, Decrypt, bound, values, count);
            break;
        case Aes128::Instructions::Vector256:
            // Every processor with the vector AES instructions has FMA too;
            // asked all the same, as the rounds use it.
            if (Aes128::hasAvx2())
                done = wideRounds256Vaes(rounds, Decrypt, bound, values, count);
            break;
        case Aes128::Instructions::AesNi:
            if (Aes128::hasAvx2())
                done = wideRounds256AesNi(rounds, Decrypt, bound, values, count);
            break;
        case Aes128::Instructions::Library:
            break;
        }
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
