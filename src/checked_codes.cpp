// Codes that end in a check symbol: another way's codes of one symbol fewer, laid out in groups.
#include "checked_codes.h"

#include <algorithm>

namespace
{

// Symbols of a long code taken from the other source at a time.
constexpr std::size_t kAhead = 64 * 1024;

} // namespace

// The last symbol is computed from the others, so the wrapped source supplies one symbol fewer
// than the shape has; the shape needs at least one symbol, or m_drawn would wrap around.
CheckedCodes::CheckedCodes(std::unique_ptr<CodeSource> codes, const CodeShape &shape)
    : WrappedCodes(std::move(codes), std::size_t(shape.lineLength())), m_shape(shape),
      m_check(unsigned(shape.alphabet().size())), m_stride(std::size_t(shape.groupLength()) + 1),
      m_drawn(std::size_t(shape.symbolCount()) - 1)
{
}

// Copies the symbols before the check symbol to out, without dashes; out may be partly filled when
// this returns false.
bool CheckedCodes::unwrap(std::string_view line, char *out) const
{
    CheckSymbol::Sum sum = m_check.begin(m_drawn);
    std::size_t symbols = 0;
    for (std::size_t place = 0; place < line.size(); ++place) {
        const char c = line[place];
        if (isDash(place)) {
            if (c != '-')
                return false;
            continue;
        }
        const int index = m_shape.symbolIndex(c);
        if (index < 0)
            return false;
        // With m_drawn symbols already summed, this one must be the check symbol, which is
        // compared and not copied.
        if (symbols == m_drawn)
            return m_check.checkOf(sum) == unsigned(index);
        m_check.add(sum, unsigned(index));
        out[symbols++] = c;
    }
    return false;
}

void CheckedCodes::wrap(const char *code, char *out) const
{
    CheckSymbol::Sum sum = m_check.begin(m_drawn);
    std::size_t place = 0;
    for (std::size_t i = 0; i < m_drawn; ++i) {
        if (isDash(place))
            out[place++] = '-';
        out[place++] = code[i];
        m_check.add(sum, unsigned(m_shape.symbolIndex(code[i])));
    }
    // With groups of one symbol the check symbol has a dash before it, which the loop, placing
    // dashes only before drawn symbols, leaves out.
    if (isDash(place))
        out[place++] = '-';
    out[place] = m_shape.alphabet()[int(m_check.checkOf(sum))];
}

void CheckedCodes::beginCode()
{
    m_codes->beginCode();
    m_place = 0;
    m_sum = m_check.begin(m_drawn);
    // Marks the buffer as used up, so that the next code starts with a refill.
    m_aheadAt = m_ahead.size();
    m_taken = 0;
}

// A code may be filled over several calls: place, sum and buffer carry over between them.
void CheckedCodes::fillCode(char *out, std::size_t bytes)
{
    for (; bytes > 0; --bytes, ++out, ++m_place) {
        if (isDash(m_place)) {
            *out = '-';
        } else if (m_place + 1 == m_length) {
            *out = m_shape.alphabet()[int(m_check.checkOf(m_sum))];
        } else {
            if (m_aheadAt == m_ahead.size()) {
                // Never takes more than this code's symbols: 100000 drawn symbols come as 65536,
                // then 34464.
                m_ahead.resize(std::min(kAhead, m_drawn - m_taken));
                m_codes->fillCode(m_ahead.data(), m_ahead.size());
                m_taken += m_ahead.size();
                m_aheadAt = 0;
            }
            *out = m_ahead[m_aheadAt++];
            m_check.add(m_sum, unsigned(m_shape.symbolIndex(*out)));
        }
    }
}
