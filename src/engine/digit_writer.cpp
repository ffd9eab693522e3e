// Codes' symbols written from their values, as digits in the alphabet's radix.
#include "digit_writer.h"

#include "line_end.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace
{

// The symbols of value as count digits, most significant first. With the
// radix known when compiled, two digits are taken at a time from a table
// of pairs, and the divisions become multiplications, 32-bit ones once the
// value fits.
template <unsigned Radix> class DigitWriter
{
public:
    DigitWriter(const QByteArray &alphabet) : m_alphabet(alphabet.constData())
    {
        for (unsigned i = 0; i < Radix * Radix; ++i) {
            m_pairs[i][0] = m_alphabet[i / Radix];
            m_pairs[i][1] = m_alphabet[i % Radix];
        }
    }

    void put(std::uint64_t value, int count, char *out) const
    {
        constexpr unsigned kPair = Radix * Radix;
        int i = count;
        for (; i >= 2 && value > 0xffffffffu; i -= 2) {
            const std::uint64_t rest = value / kPair;
            std::memcpy(out + i - 2, m_pairs[value - rest * kPair], 2);
            value = rest;
        }
        std::uint32_t small = static_cast<std::uint32_t>(value);
        for (; i >= 2; i -= 2) {
            const std::uint32_t rest = small / kPair;
            std::memcpy(out + i - 2, m_pairs[small - rest * kPair], 2);
            small = rest;
        }
        if (i == 1)
            out[0] = m_alphabet[small];
    }

    // The eight symbols of value (below Radix^8), most significant first,
    // as the bytes of a word in memory order: two divisions by constants
    // and four pairs, with no loop.
    std::uint64_t eight(std::uint64_t value) const
    {
        constexpr std::uint32_t kPair = Radix * Radix;
        constexpr std::uint64_t kFour = std::uint64_t(kPair) * kPair;
        const std::uint32_t high = static_cast<std::uint32_t>(value / kFour);
        const std::uint32_t low = static_cast<std::uint32_t>(value - high * kFour);
        return std::uint64_t(pair(high / kPair)) | std::uint64_t(pair(high % kPair)) << 16 |
               std::uint64_t(pair(low / kPair)) << 32 | std::uint64_t(pair(low % kPair)) << 48;
    }

private:
    std::uint16_t pair(std::uint32_t index) const
    {
        std::uint16_t both;
        std::memcpy(&both, m_pairs[index], 2);
        return both;
    }

    const char *m_alphabet;
    char m_pairs[Radix * Radix][2];
};

// Any other alphabet: a digit at a time.
template <> class DigitWriter<0>
{
public:
    DigitWriter(const QByteArray &alphabet)
        : m_alphabet(alphabet.constData()), m_radix(std::uint64_t(alphabet.size()))
    {
    }
    void put(std::uint64_t value, int count, char *out) const
    {
        for (int i = count; i-- > 0;) {
            out[i] = m_alphabet[value % m_radix];
            value /= m_radix;
        }
    }

private:
    const char *m_alphabet;
    std::uint64_t m_radix;
};

template <unsigned Radix> class DigitsOf final : public HalvesWriter
{
public:
    DigitsOf(const QByteArray &alphabet, int symbols)
        : m_writer(alphabet), m_first(symbols / 2), m_second(symbols - symbols / 2)
    {
    }
    void put(const Ff1::Halves &x, char *out) const override
    {
        m_writer.put(x.a, m_first, out);
        m_writer.put(x.b, m_second, out + m_first);
    }
    void putLines(const Ff1::Halves *x, std::size_t count, char *out) const override
    {
        const std::size_t length = std::size_t(m_first + m_second);
        if constexpr (Radix != 0) {
            if (m_second <= 8) {
                // Each half as eight symbols in one store, its leading zero
                // symbols landing before it: on the first half's place, or
                // on the line before, which is why the lines go last first.
                for (std::size_t i = count; i-- > 0;) {
                    char *const line = out + i * (length + kLineEndSize);
                    putLineEnd(line + length);
                    const std::uint64_t second = m_writer.eight(x[i].b);
                    std::memcpy(line + length - 8, &second, 8);
                    const std::uint64_t first = m_writer.eight(x[i].a);
                    std::memcpy(line + m_first - 8, &first, 8);
                }
                return;
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            put(x[i], out);
            out = putLineEnd(out + length);
        }
    }

private:
    const DigitWriter<Radix> m_writer;
    const int m_first;
    const int m_second;
};

// A writer for each radix an alphabet of printable ASCII can have, each
// with its radix known when compiled.
template <std::size_t... Radices> constexpr auto makers(std::index_sequence<Radices...>)
{
    using Maker = std::unique_ptr<HalvesWriter> (*)(const QByteArray &, int);
    return std::array<Maker, sizeof...(Radices)>{
        {[](const QByteArray &alphabet, int symbols) -> std::unique_ptr<HalvesWriter> {
            if constexpr (Radices < 2)
                return std::make_unique<DigitsOf<0>>(alphabet, symbols);
            else
                return std::make_unique<DigitsOf<unsigned(Radices)>>(alphabet, symbols);
        }...}};
}

} // namespace

std::unique_ptr<HalvesWriter> HalvesWriter::make(const QByteArray &alphabet, int symbols)
{
    static constexpr auto kMakers = makers(std::make_index_sequence<95>());
    if (std::size_t(alphabet.size()) < kMakers.size())
        return kMakers[std::size_t(alphabet.size())](alphabet, symbols);
    return std::make_unique<DigitsOf<0>>(alphabet, symbols);
}
