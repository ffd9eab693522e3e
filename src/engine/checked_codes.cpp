// Codes that end in a check symbol: another way's codes of one symbol fewer, laid out in groups.
#include "checked_codes.h"

#include "line_end.h"

#include <algorithm>
#include <cstring>

namespace
{

// Symbols of a long code taken from the other source at a time.
constexpr std::size_t kAhead = 64 * 1024;

} // namespace

// The source passed in must yield codes of m_drawn symbols without dashes. The shape needs at
// least one symbol, because m_drawn is its count less one and is unsigned.
CheckedCodes::CheckedCodes(std::unique_ptr<CodeSource> codes, const CodeShape &shape)
    : WrappedCodes(std::move(codes), std::size_t(shape.lineLength())), m_shape(shape),
      m_check(unsigned(shape.alphabet().size())), m_drawn(std::size_t(shape.symbolCount()) - 1)
{
    if (CheckSymbolPlaces::serves(m_check, m_drawn))
        m_places.emplace(m_check, shape.alphabet(), m_drawn);
}

// Copies the symbols before the check symbol to out without their dashes, so out needs room for
// m_drawn bytes, and folds them into the sum in the same pass. After a false result out may hold
// part of a code.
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
        // With m_drawn symbols folded in, this one is the check symbol and settles the answer. A
        // line that ends before it falls out of the loop and is refused.
        if (symbols == m_drawn)
            return m_check.checkOf(sum) == unsigned(index);
        m_check.add(sum, unsigned(index));
        out[symbols++] = c;
    }
    return false;
}

void CheckedCodes::wrapLines(const char *codes, char *out, std::size_t lines) const
{
    // The codes come in as lines with their own line ends, which the step has to skip.
    const std::size_t codeLine = m_drawn + kLineEndSize;
    if (m_places && m_shape.groupCount() == 1) {
        // One group: the code, then its check symbol.
        for (std::size_t i = 0; i < lines; ++i, codes += codeLine) {
            std::memcpy(out, codes, m_drawn);
            out[m_drawn] = m_places->checkOf(codes);
            out = putLineEnd(out + m_length);
        }
        return;
    }
    for (std::size_t i = 0; i < lines; ++i, codes += codeLine) {
        wrap(codes, out);
        out = putLineEnd(out + m_length);
    }
}

void CheckedCodes::wrap(const char *code, char *out) const
{
    if (m_places) {
        // A group at a time, then the check symbol from the whole code.
        const std::size_t groupLength = std::size_t(m_shape.groupLength());
        // With three groups of 4, m_drawn is 11: symbols 0, 4 and 8 go to places 0, 5 and 10, and
        // the last copy takes only 3, leaving place 13 to the check symbol.
        for (std::size_t from = 0; from < m_drawn; from += groupLength) {
            const std::size_t place = std::size_t(m_shape.placeOfSymbol(std::int64_t(from)));
            if (place > 0)
                out[place - 1] = '-';
            std::memcpy(out + place, code + from, std::min(groupLength, m_drawn - from));
        }
        // In groups of one symbol the check symbol is a group by itself, which the loop never
        // reaches, so its dash is written here.
        if (m_length > 1 && isDash(m_length - 2))
            out[m_length - 2] = '-';
        out[m_length - 1] = m_places->checkOf(code);
        return;
    }
    CheckSymbol::Sum sum = m_check.begin(m_drawn);
    std::size_t place = 0;
    for (std::size_t i = 0; i < m_drawn; ++i) {
        if (isDash(place))
            out[place++] = '-';
        out[place++] = code[i];
        m_check.add(sum, unsigned(m_shape.symbolIndex(code[i])));
    }
    if (isDash(place))
        out[place++] = '-';
    out[place] = m_shape.alphabet()[int(m_check.checkOf(sum))];
}

// Setting m_aheadAt to the buffer's end marks it as used up, so that no symbol left from the code
// before is handed out.
void CheckedCodes::beginCode()
{
    m_codes->beginCode();
    m_place = 0;
    m_sum = m_check.begin(m_drawn);
    m_aheadAt = m_ahead.size();
    m_taken = 0;
}

// A code may be asked for in pieces of any size, since place, sum and buffer carry over between
// calls. beginCode must come before each code's first piece.
void CheckedCodes::fillCode(char *out, std::size_t bytes)
{
    for (; bytes > 0; --bytes, ++out, ++m_place) {
        if (isDash(m_place)) {
            *out = '-';
        } else if (m_place + 1 == m_length) {
            *out = m_shape.alphabet()[int(m_check.checkOf(m_sum))];
        } else {
            if (m_aheadAt == m_ahead.size()) {
                // Never asks for more than the code has left: 150000 symbols are taken as 65536,
                // 65536 and 18928.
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
