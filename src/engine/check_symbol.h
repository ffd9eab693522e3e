// The check symbol: one symbol of a code's own alphabet that catches a mistyped symbol or a swap.
#ifndef CHECK_SYMBOL_H
#define CHECK_SYMBOL_H

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

// The check symbol of an alphabet of radix symbols (2 to 256), over a group
// of radix elements with a permutation sigma of them: a code x1 … xn, xn its
// check symbol, is right when
//     sigma^(n-1)(x1) * sigma^(n-2)(x2) * … * sigma(x(n-1)) * xn = e.
// A wrong symbol always breaks the equation; so does a swap of two
// neighbouring different symbols, since sigma(u) * v != sigma(v) * u for
// u != v, for every radix but 2, where no single symbol can. The groups:
// odd radix: the integers modulo radix, sigma doubling; radix 2^k * m with
// k >= 2 and m odd: GF(2^k) times the integers modulo m, sigma multiplying
// by x and doubling; radix 2m, m odd: the dihedral group of order 2m,
// sigma(r^i) = r^-i, sigma(r^i s) = r^(i+1) s; radix 2: parity.
// docs/check-symbol.md gives the numbering of the elements.
class CheckSymbol
{
public:
    explicit CheckSymbol(unsigned radix);

    // The group: the integers modulo the radix; GF(2^k) times the integers
    // modulo m (element a * m + b); the dihedral group of order 2m (r^i s^f
    // as f * m + i). m: the radix's odd part.
    enum class Group { Cyclic, FieldTimesCyclic, Dihedral };
    Group group() const { return m_group; }
    unsigned oddPart() const { return m_oddPart; }

    unsigned radix() const { return m_radix; }
    // Whether a swap of two neighbouring different symbols is caught too.
    bool catchesSwaps() const { return m_radix != 2; }

    // The product so far of a code's symbols before its check symbol, one
    // symbol at a time: begin with the number of those symbols, add each
    // symbol's index in order, then checkOf.
    struct Sum {
        unsigned value;
        std::size_t power;
    };
    Sum begin(std::size_t count) const { return Sum{0, count % m_sigmaOrder}; }
    void add(Sum &sum, unsigned symbol) const
    {
        sum.value = m_product[sum.value * m_radix + m_sigmaPowers[sum.power][symbol]];
        sum.power = sum.power == 0 ? m_sigmaOrder - 1 : sum.power - 1;
    }
    unsigned checkOf(const Sum &sum) const { return m_inverse[sum.value]; }

    // The check symbol (its index in the alphabet) after the indices of the
    // count symbols before it.
    unsigned checkOf(const std::uint8_t *symbols, std::size_t count) const;
    // Whether the indices of count symbols, the last of them the check
    // symbol, are right.
    bool isRight(const std::uint8_t *symbols, std::size_t count) const;

    // The group, for the docs and the tests: a * b, the inverse, sigma^j(a).
    unsigned product(unsigned a, unsigned b) const { return m_product[a * m_radix + b]; }
    unsigned inverse(unsigned a) const { return m_inverse[a]; }
    unsigned sigma(unsigned a, std::size_t power) const
    {
        return m_sigmaPowers[power % m_sigmaOrder][a];
    }

private:
    Sum sumOf(const std::uint8_t *symbols, std::size_t count) const;

    unsigned m_radix;
    Group m_group;
    unsigned m_oddPart;
    std::vector<std::uint8_t> m_product;
    std::vector<std::uint8_t> m_inverse;
    std::size_t m_sigmaOrder = 1;
    std::vector<std::vector<std::uint8_t>> m_sigmaPowers; // [power][element]
};

// The check symbols of codes with a fixed number of symbols before it, for
// writing many: each place's part of the product from a table by the
// symbol's byte, the parts folded by the group's own law (a sum, an
// exclusive or, a running reflection), with no lookup waiting on the one
// before.
class CheckSymbolPlaces
{
public:
    // Whether it serves codes of count symbols before the check symbol: at
    // most 64, and a field part of at most 6 bits (any alphabet of up to
    // 127 symbols).
    static bool serves(const CheckSymbol &check, std::size_t count)
    {
        return count <= 64 && check.radix() / check.oddPart() <= 64;
    }
    CheckSymbolPlaces(const CheckSymbol &check, const QByteArray &alphabet, std::size_t count);

    // The check symbol after count symbols of the alphabet.
    char checkOf(const char *symbols) const
    {
        const std::uint64_t *parts = m_parts.data();
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(symbols);
        unsigned element = 0;
        switch (m_group) {
        case CheckSymbol::Group::Cyclic: {
            std::uint64_t sum = 0;
            for (std::size_t i = 0; i < m_count; ++i, parts += 256)
                sum += parts[bytes[i]];
            element = unsigned((m_radix - sum % m_radix) % m_radix);
            break;
        }
        case CheckSymbol::Group::FieldTimesCyclic: {
            // One sum: the integer part in the low 16 bits, and each bit of
            // the field part counted in a byte of its own, whose parity is
            // the exclusive or.
            std::uint64_t sum = 0;
            for (std::size_t i = 0; i < m_count; ++i, parts += 256)
                sum += parts[bytes[i]];
            unsigned field = 0;
            for (int bit = 0; bit < 6; ++bit)
                field |= unsigned(sum >> (16 + 8 * bit) & 1) << bit;
            element = field * m_odd + unsigned((m_odd - (sum & 0xFFFF) % m_odd) % m_odd);
            break;
        }
        case CheckSymbol::Group::Dihedral: {
            // A reflection so far turns the rotations after it the other way.
            std::uint64_t sum = 0, reflected = 0;
            for (std::size_t i = 0; i < m_count; ++i, parts += 256) {
                const std::uint64_t part = parts[bytes[i]];
                sum += reflected ? part >> 16 : part & 0xFF;
                reflected ^= part >> 8 & 1;
            }
            const unsigned rotation = unsigned(sum % m_odd);
            element = reflected ? m_odd + rotation : (m_odd - rotation) % m_odd;
            break;
        }
        }
        return m_alphabet[int(element)];
    }

private:
    CheckSymbol::Group m_group;
    unsigned m_radix;
    unsigned m_odd;
    std::size_t m_count;
    QByteArray m_alphabet;
    std::vector<std::uint64_t> m_parts; // [place * 256 + byte]
};

#endif
