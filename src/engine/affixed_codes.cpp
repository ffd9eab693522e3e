// Codes with a fixed text before and after each: another way's codes, framed.
#include "affixed_codes.h"

#include "line_end.h"

#include <algorithm>
#include <cstring>

namespace
{

// Whether size bytes at a and b are alike: a frame is a few bytes, too
// few for a call to memcmp to pay.
bool same(const char *a, const char *b, std::size_t size)
{
    // An empty prefix or suffix has size 0 and so matches any line.
    for (std::size_t i = 0; i < size; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

} // namespace

AffixedCodes::AffixedCodes(std::unique_ptr<CodeSource> codes, const QByteArray &prefix,
                           const QByteArray &suffix)
    : WrappedCodes(std::move(codes),
                   codes->length() + std::size_t(prefix.size()) + std::size_t(suffix.size())),
      m_prefix(prefix), m_suffix(suffix)
{
}

// Reads line without looking at its size, so the caller must pass m_length bytes. Only the frame
// is compared; the code between is copied as it stands, with no terminator, and out stays
// untouched on a mismatch.
bool AffixedCodes::unwrap(std::string_view line, char *out) const
{
    const std::size_t prefix = std::size_t(m_prefix.size());
    const std::size_t code = m_codes->length();
    if (!same(line.data(), m_prefix.constData(), prefix) ||
        !same(line.data() + prefix + code, m_suffix.constData(), std::size_t(m_suffix.size())))
        return false;
    std::memcpy(out, line.data() + prefix, code);
    return true;
}

void AffixedCodes::wrapLines(const char *codes, char *out, std::size_t lines) const
{
    const std::size_t length = m_codes->length();
    // The codes come with line ends of their own, which the stride steps over.
    for (std::size_t i = 0; i < lines; ++i, codes += length + kLineEndSize) {
        std::memcpy(out, m_prefix.constData(), std::size_t(m_prefix.size()));
        out += m_prefix.size();
        std::memcpy(out, codes, length);
        std::memcpy(out + length, m_suffix.constData(), std::size_t(m_suffix.size()));
        out = putLineEnd(out + length + m_suffix.size());
    }
}

void AffixedCodes::beginCode()
{
    // Both restart together: m_place also tells how much of the inner code has been taken.
    m_codes->beginCode();
    m_place = 0;
}

// Each turn copies up to the end of the part m_place is in. With a prefix of 3, a code of 8 and a
// suffix of 2, asking for 5 bytes takes 3 of prefix and 2 of code; asking for 8 more takes 6 of
// code and 2 of suffix.
void AffixedCodes::fillCode(char *out, std::size_t bytes)
{
    const std::size_t prefixEnd = std::size_t(m_prefix.size());
    const std::size_t codeEnd = prefixEnd + m_codes->length();
    while (bytes > 0) {
        std::size_t taken;
        if (m_place < prefixEnd) {
            taken = std::min(bytes, prefixEnd - m_place);
            std::memcpy(out, m_prefix.constData() + m_place, taken);
        } else if (m_place < codeEnd) {
            taken = std::min(bytes, codeEnd - m_place);
            m_codes->fillCode(out, taken);
        } else {
            // The pieces of one line must not exceed m_length in all: there taken becomes 0 and
            // the loop would not end.
            taken = std::min(bytes, m_length - m_place);
            std::memcpy(out, m_suffix.constData() + (m_place - codeEnd), taken);
        }
        out += taken;
        m_place += taken;
        bytes -= taken;
    }
}
