// Codes with a fixed text before and after each: another way's codes, framed.
#ifndef AFFIXED_CODES_H
#define AFFIXED_CODES_H

#include "wrapped_codes.h"

#include <QByteArray>

// The codes of another source with a prefix before and a suffix after each;
// of the file, the lines that are prefix, code and suffix.
class AffixedCodes final : public WrappedCodes
{
public:
    AffixedCodes(std::unique_ptr<CodeSource> codes, const QByteArray &prefix,
                 const QByteArray &suffix);

    void beginCode() override;
    void fillCode(char *out, std::size_t bytes) override;

private:
    bool unwrap(std::string_view line, char *out) const override;
    void wrapLines(const char *codes, char *out, std::size_t lines) const override;

    const QByteArray m_prefix;
    const QByteArray m_suffix;
    std::size_t m_place = 0; // in the line handed out in pieces
};

#endif
