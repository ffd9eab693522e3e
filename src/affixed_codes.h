// Codes with a fixed text before and after each: another way's codes, framed.
#ifndef AFFIXED_CODES_H
#define AFFIXED_CODES_H

#include "code_source.h"
#include "line_scanner.h"

#include <QByteArray>

#include <memory>
#include <string_view>
#include <vector>

// The codes of another source with a prefix before and a suffix after each.
// Of the file, only the lines that are prefix, code and suffix are read, and
// the code between goes to the other source; whatever it holds, the codes
// written are as fresh against the file as the other source's.
class AffixedCodes final : public CodeSource
{
public:
    AffixedCodes(std::unique_ptr<CodeSource> codes, const QByteArray &prefix,
                 const QByteArray &suffix);

    void addExistingText(const char *bytes, std::size_t size) override;
    void endOfExisting() override;
    std::int64_t freeCodes() const override { return m_codes->freeCodes(); }

    void start(std::int64_t count) override { m_codes->start(count); }
    void beginCode() override;
    void fillCode(char *out, std::size_t bytes) override;
    void fillLines(char *out, std::size_t lines) override;

private:
    void addExisting(std::string_view line);
    void passOnExisting();

    std::unique_ptr<CodeSource> m_codes;
    const QByteArray m_prefix;
    const QByteArray m_suffix;
    LineScanner m_scanner;
    std::vector<char> m_existing; // the file's codes, a line each, for m_codes
    std::size_t m_existingSize = 0;
    std::vector<char> m_lines; // m_codes' lines, before they are framed
    std::size_t m_place = 0;   // in the line handed out in pieces
};

#endif
