// Another way's codes, each line rewritten: the frame of a prefix and suffix, a check symbol.
#ifndef WRAPPED_CODES_H
#define WRAPPED_CODES_H

#include "code_source.h"
#include "line_scanner.h"

#include <memory>
#include <string_view>
#include <vector>

// The codes of another source, each written as a longer line. Of the
// file, only the lines that unwrap to one of the other source's codes are
// read, and that code goes to the other source; whatever it holds, the
// codes written are as fresh against the file as the other source's.
class WrappedCodes : public CodeSource
{
public:
    void addExistingText(const char *bytes, std::size_t size) override;
    void endOfExisting() override;
    std::int64_t freeCodes() const override { return m_codes->freeCodes(); }

    void start(std::int64_t count) override { m_codes->start(count); }
    void fillLines(char *out, std::size_t lines) override;

protected:
    // codes by reference: the length may be worked out from it meanwhile.
    WrappedCodes(std::unique_ptr<CodeSource> &&codes, std::size_t length);

    // The other source's code in a line of the file of this source's
    // length, into out (of the other source's length); false when the line
    // holds none.
    virtual bool unwrap(std::string_view line, char *out) const = 0;
    // Lines of the other source's codes (each with its line end) as lines
    // of this source, into out: a call for many, as a call a line would
    // cost as much as the work.
    virtual void wrapLines(const char *codes, char *out, std::size_t lines) const = 0;

    std::unique_ptr<CodeSource> m_codes;

private:
    void addExisting(std::string_view line);
    void passOnExisting();

    LineScanner m_scanner;
    std::vector<char> m_existing; // the file's codes, a line each, for m_codes
    std::size_t m_existingSize = 0;
    std::vector<char> m_lines; // m_codes' lines, before they are wrapped
};

#endif
