// Codes with a fixed text before and after each: another way's codes, framed.
#include "affixed_codes.h"

#include "line_end.h"

#include <algorithm>
#include <cstring>

namespace
{

// The file's codes are handed on in pieces of about this size.
constexpr std::size_t kPassOnAt = 64 * 1024;

} // namespace

AffixedCodes::AffixedCodes(std::unique_ptr<CodeSource> codes, const QByteArray &prefix,
                           const QByteArray &suffix)
    : CodeSource(codes->length() + std::size_t(prefix.size()) + std::size_t(suffix.size())),
      m_codes(std::move(codes)), m_prefix(prefix), m_suffix(suffix),
      m_scanner(m_length, [this](std::string_view line) { addExisting(line); })
{
}

void AffixedCodes::addExistingText(const char *bytes, std::size_t size)
{
    // Whole lines in a loop of their own; only a line split between two
    // reads is put together by the scanner. A piece holds a line of the
    // longest code too, CR LF and all.
    const std::size_t longest = std::max(kPassOnAt, m_length + 2);
    m_scanner.takeInChunks(bytes, size, longest, [this](const char *text, std::size_t length) {
        for (const char *next = text, *end = text + length; next < end;)
            addExisting(nextLine(next, end, m_length));
    });
}

namespace
{

// Whether size bytes at a and b are alike: a frame is a few bytes, too
// few for a call to memcmp to pay.
bool same(const char *a, const char *b, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

} // namespace

void AffixedCodes::addExisting(std::string_view line)
{
    const std::size_t prefix = std::size_t(m_prefix.size());
    const std::size_t code = m_codes->length();
    if (line.size() != m_length || !same(line.data(), m_prefix.constData(), prefix) ||
        !same(line.data() + prefix + code, m_suffix.constData(), std::size_t(m_suffix.size())))
        return;
    if (m_existing.empty())
        m_existing.resize(kPassOnAt + code + 1);
    std::memcpy(m_existing.data() + m_existingSize, line.data() + prefix, code);
    m_existing[m_existingSize + code] = '\n';
    m_existingSize += code + 1;
    if (m_existingSize >= kPassOnAt)
        passOnExisting();
}

void AffixedCodes::passOnExisting()
{
    if (m_existingSize > 0)
        m_codes->addExistingText(m_existing.data(), m_existingSize);
    m_existingSize = 0;
}

void AffixedCodes::endOfExisting()
{
    m_scanner.finish();
    passOnExisting();
    m_existing = std::vector<char>();
    m_codes->endOfExisting();
}

void AffixedCodes::beginCode()
{
    m_codes->beginCode();
    m_place = 0;
}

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
            taken = std::min(bytes, m_length - m_place);
            std::memcpy(out, m_suffix.constData() + (m_place - codeEnd), taken);
        }
        out += taken;
        m_place += taken;
        bytes -= taken;
    }
}

void AffixedCodes::fillLines(char *out, std::size_t lines)
{
    // The other source's lines as it makes them, then each framed.
    const std::size_t codeLength = m_codes->length();
    const std::size_t codeLine = codeLength + kLineEndSize;
    if (m_lines.size() < lines * codeLine)
        m_lines.resize(lines * codeLine);
    m_codes->fillLines(m_lines.data(), lines);
    const char *code = m_lines.data();
    for (std::size_t i = 0; i < lines; ++i, code += codeLine) {
        std::memcpy(out, m_prefix.constData(), std::size_t(m_prefix.size()));
        out += m_prefix.size();
        std::memcpy(out, code, codeLength);
        out += codeLength;
        std::memcpy(out, m_suffix.constData(), std::size_t(m_suffix.size()));
        out = putLineEnd(out + m_suffix.size());
    }
}
