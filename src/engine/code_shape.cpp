// The layout of a batch's codes: groups, dashes, alphabet.
#include "code_shape.h"

#include "saturating.h"

#include <algorithm>
#include <cstring>
#include <limits>

// Works out a code's layout from its group numbers, and turns lines into integers and back. The
// constructor derives the lengths, the byte-to-index table and the size of the code space once,
// and the other methods only read them. packedKeyOf and writeCode undo each other, reading a code
// as a number whose first symbol weighs most, and hold only for a packable shape.
CodeShape::CodeShape(const QByteArray &alphabet, std::int64_t groupCount, std::int64_t groupLength)
    : m_alphabet(alphabet), m_groupCount(std::max<std::int64_t>(groupCount, 0)),
      m_groupLength(std::max<std::int64_t>(groupLength, 0))
{
    m_symbolCount = saturatingMultiply(m_groupCount, m_groupLength);
    const std::int64_t dashes = m_groupCount > 0 ? m_groupCount - 1 : 0;
    m_lineLength = saturatingAdd(m_symbolCount, dashes);

    // Filling with -1 marks every byte as no symbol until the alphabet's own are entered. An entry
    // is a signed byte, so indices up to 127 fit.
    std::memset(m_indexOfChar, -1, sizeof m_indexOfChar);
    for (int i = 0; i < m_alphabet.size(); ++i)
        m_indexOfChar[static_cast<unsigned char>(m_alphabet[i])] = static_cast<std::int8_t>(i);

    const std::uint64_t base = static_cast<std::uint64_t>(m_alphabet.size());
    std::uint64_t space = 1;
    m_packable = true;
    for (std::int64_t i = 0; i < m_symbolCount && m_packable; ++i) {
        // Dividing the limit first tells whether the product would fit without overflowing: 36
        // symbols pack up to 12 places, not 13. The alphabet must not be empty when there are
        // symbols.
        if (space > std::numeric_limits<std::uint64_t>::max() / base)
            m_packable = false;
        else
            space *= base;
    }
    m_codeSpace = m_packable ? space : 0;
}

CodeShape CodeShape::plain(const QByteArray &alphabet, std::int64_t codenum)
{
    return CodeShape(alphabet, 1, codenum);
}

CodeShape CodeShape::dashed(const QByteArray &alphabet, std::int64_t codenum, std::int64_t chrcount)
{
    if (chrcount < 0)
        return CodeShape(alphabet, 0, 0);
    const std::int64_t groups = saturatingAdd(chrcount, 1);
    // 16 symbols with 2 dashes give 3 groups of 5, a line of 17 characters.
    const std::int64_t average = codenum / groups; // truncated; the rest is dropped
    return CodeShape(alphabet, groups, average);
}

bool CodeShape::matches(std::string_view text) const
{
    // The length must be right before the walk below, which moves its pointer without looking for
    // the end.
    if (static_cast<std::int64_t>(text.size()) != m_lineLength)
        return false;
    const char *next = text.data();
    for (std::int64_t group = 0; group < m_groupCount; ++group) {
        if (group > 0 && *next++ != '-')
            return false;
        // No symbol's index is negative: one test a group instead of one a
        // symbol, as millions of lines are read.
        int indices = 0;
        for (std::int64_t i = 0; i < m_groupLength; ++i)
            indices |= m_indexOfChar[static_cast<unsigned char>(*next++)];
        if (indices < 0)
            return false;
    }
    return true;
}

std::uint64_t CodeShape::packedKeyOf(std::string_view code) const
{
    const std::uint64_t base = static_cast<std::uint64_t>(m_alphabet.size());
    // The separators are told by their place: an alphabet may hold '-' too.
    std::uint64_t key = 0;
    // With the alphabet ABC in groups of one, B-C gives 1 * 3 + 2 = 5. The code must already match
    // the shape, as an index of -1 would spoil the key.
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (!isDashPlace(std::int64_t(i)))
            key = key * base +
                  static_cast<std::uint64_t>(m_indexOfChar[static_cast<unsigned char>(code[i])]);
    }
    return key;
}

void CodeShape::writeCode(std::uint64_t key, char *out) const
{
    const std::uint64_t base = static_cast<std::uint64_t>(m_alphabet.size());
    // Goes from the back because the remainder gives the last symbol: key 5 over ABC yields C,
    // then B. Small keys are filled up in front with the alphabet's first symbol.
    for (std::size_t i = static_cast<std::size_t>(m_lineLength); i-- > 0;) {
        if (isDashPlace(std::int64_t(i))) {
            out[i] = '-';
        } else {
            out[i] = m_alphabet[static_cast<int>(key % base)];
            key /= base;
        }
    }
}
