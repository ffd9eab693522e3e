// The check symbol: one symbol of a code's own alphabet that catches a mistyped symbol or a swap.
#include "check_symbol.h"

#include <stdexcept>

namespace
{

// GF(2^k) by a polynomial that is irreducible over GF(2), its x^k term
// included, for k from 2 to 8.
constexpr unsigned kFieldPolynomials[9] = {0,        0,         0b111,      0b1011,     0b10011,
                                           0b100101, 0b1000011, 0b10000011, 0b100011011};

// a times x in GF(2^k).
unsigned timesX(unsigned a, int k)
{
    a <<= 1;
    return a & (1u << k) ? a ^ kFieldPolynomials[k] : a;
}

} // namespace

CheckSymbol::CheckSymbol(unsigned radix) : m_radix(radix)
{
    if (radix < 2 || radix > 256)
        throw std::invalid_argument("a check symbol needs 2 to 256 symbols");
    const unsigned n = radix;
    int k = 0;
    unsigned m = n;
    while (m % 2 == 0) {
        m /= 2;
        ++k;
    }
    m_oddPart = m;
    m_group = k == 0 || n == 2 ? Group::Cyclic : k >= 2 ? Group::FieldTimesCyclic : Group::Dihedral;
    m_product.resize(std::size_t(n) * n);
    std::vector<std::uint8_t> sigma(n);
    for (unsigned a = 0; a < n; ++a) {
        for (unsigned b = 0; b < n; ++b) {
            unsigned value;
            if (k == 0 || n == 2) {
                value = (a + b) % n;
            } else if (k >= 2) {
                // (a / m, a % m) in GF(2^k) times Z_m.
                value = ((a / m) ^ (b / m)) * m + (a % m + b % m) % m;
            } else {
                // r^i s^f as f * m + i in the dihedral group of order 2m.
                const unsigned i = a % m, j = b % m, f = a / m, g = b / m;
                value = (g ^ f) * m + (f ? i + m - j : i + j) % m;
            }
            m_product[a * n + b] = std::uint8_t(value);
        }
        if (n == 2)
            sigma[a] = std::uint8_t(a);
        else if (k == 0)
            sigma[a] = std::uint8_t(2 * a % n);
        else if (k >= 2)
            sigma[a] = std::uint8_t(timesX(a / m, k) * m + 2 * (a % m) % m);
        else
            sigma[a] = std::uint8_t(a / m == 0 ? (m - a % m) % m : m + (a % m + 1) % m);
    }
    m_inverse.resize(n);
    for (unsigned a = 0; a < n; ++a) {
        for (unsigned b = 0; b < n; ++b) {
            if (m_product[a * n + b] == 0)
                m_inverse[a] = std::uint8_t(b);
        }
    }
    // sigma^0, sigma^1, … until it comes back to the identity.
    std::vector<std::uint8_t> power(n);
    for (unsigned a = 0; a < n; ++a)
        power[a] = std::uint8_t(a);
    for (;;) {
        m_sigmaPowers.push_back(power);
        for (unsigned a = 0; a < n; ++a)
            power[a] = sigma[power[a]];
        if (power == m_sigmaPowers.front())
            break;
    }
    m_sigmaOrder = m_sigmaPowers.size();
}

CheckSymbol::Sum CheckSymbol::sumOf(const std::uint8_t *symbols, std::size_t count) const
{
    Sum sum = begin(count);
    for (std::size_t i = 0; i < count; ++i)
        add(sum, symbols[i]);
    return sum;
}

unsigned CheckSymbol::checkOf(const std::uint8_t *symbols, std::size_t count) const
{
    return checkOf(sumOf(symbols, count));
}

bool CheckSymbol::isRight(const std::uint8_t *symbols, std::size_t count) const
{
    return count > 0 && checkOf(sumOf(symbols, count - 1)) == symbols[count - 1];
}

CheckSymbolPlaces::CheckSymbolPlaces(const CheckSymbol &check, const QByteArray &alphabet,
                                     std::size_t count)
    : m_group(check.group()), m_radix(check.radix()), m_odd(check.oddPart()), m_count(count),
      m_alphabet(alphabet), m_parts(count * 256, 0)
{
    if (!serves(check, count))
        throw std::invalid_argument("too many places, or too wide a field, for the tables");
    for (std::size_t place = 0; place < count; ++place) {
        for (int index = 0; index < alphabet.size(); ++index) {
            // The symbol's element in its place, as the group's law folds it.
            const unsigned e = check.sigma(unsigned(index), count - place);
            std::uint64_t part = e;
            if (m_group == CheckSymbol::Group::FieldTimesCyclic) {
                // The field part's bits a byte each, from bit 16 on (GF(2^6)
                // at most: 64 places never carry out of a byte).
                part = e % m_odd;
                for (unsigned bit = 0; bit < 6; ++bit)
                    part |= std::uint64_t(e / m_odd >> bit & 1) << (16 + 8 * bit);
            } else if (m_group == CheckSymbol::Group::Dihedral) {
                part = e % m_odd | (e / m_odd) << 8 | (m_odd - e % m_odd) % m_odd << 16;
            }
            m_parts[place * 256 + static_cast<unsigned char>(alphabet[index])] = part;
        }
    }
}
