// Another way's codes, each line rewritten: the frame of a prefix and suffix, a check symbol.
#include "wrapped_codes.h"

#include "line_end.h"

#include <algorithm>

namespace
{

// The file's codes are handed on in pieces of about this size.
constexpr std::size_t kPassOnAt = 64 * 1024;

} // namespace

WrappedCodes::WrappedCodes(std::unique_ptr<CodeSource> &&codes, std::size_t length)
    : CodeSource(length), m_codes(std::move(codes)),
      m_scanner(length, [this](std::string_view line) { addExisting(line); })
{
}

void WrappedCodes::addExistingText(const char *bytes, std::size_t size)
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

void WrappedCodes::addExisting(std::string_view line)
{
    const std::size_t code = m_codes->length();
    if (line.size() != m_length)
        return;
    if (m_existing.empty())
        m_existing.resize(kPassOnAt + code + 1);
    if (!unwrap(line, m_existing.data() + m_existingSize))
        return;
    m_existing[m_existingSize + code] = '\n';
    m_existingSize += code + 1;
    if (m_existingSize >= kPassOnAt)
        passOnExisting();
}

void WrappedCodes::passOnExisting()
{
    if (m_existingSize > 0)
        m_codes->addExistingText(m_existing.data(), m_existingSize);
    m_existingSize = 0;
}

void WrappedCodes::endOfExisting()
{
    m_scanner.finish();
    passOnExisting();
    m_existing = std::vector<char>();
    m_codes->endOfExisting();
}

void WrappedCodes::fillLines(char *out, std::size_t lines)
{
    // The other source's lines as it makes them, then each wrapped.
    const std::size_t codeLine = m_codes->length() + kLineEndSize;
    if (m_lines.size() < lines * codeLine)
        m_lines.resize(lines * codeLine);
    m_codes->fillLines(m_lines.data(), lines);
    wrapLines(m_lines.data(), out, lines);
}
