// Codes that end in a check symbol: another way's codes of one symbol fewer, laid out in groups.
#ifndef CHECKED_CODES_H
#define CHECKED_CODES_H

#include "check_symbol.h"
#include "code_shape.h"
#include "wrapped_codes.h"

#include <optional>
#include <vector>

// Codes of a shape whose last symbol is the check symbol of the others:
// the others are another source's plain codes, laid out in the shape's
// groups. Of the file, the lines of the shape whose check symbol is right.
class CheckedCodes final : public WrappedCodes
{
public:
    // codes: plain codes of shape.symbolCount() - 1 symbols of its alphabet.
    CheckedCodes(std::unique_ptr<CodeSource> codes, const CodeShape &shape);

    void beginCode() override;
    void fillCode(char *out, std::size_t bytes) override;

private:
    bool unwrap(std::string_view line, char *out) const override;
    void wrapLines(const char *codes, char *out, std::size_t lines) const override;
    // One code, laid out, its check symbol after it.
    void wrap(const char *code, char *out) const;
    // Whether a place in the line holds the dash between two groups: the
    // alphabet may hold '-' too.
    bool isDash(std::size_t place) const { return m_shape.isDashPlace(std::int64_t(place)); }

    CodeShape m_shape;
    CheckSymbol m_check;
    std::optional<CheckSymbolPlaces> m_places; // for codes short enough
    std::size_t m_drawn;                       // symbols before the check symbol
    // The line handed out in pieces: its place, the sum so far, and the
    // other source's symbols taken ahead.
    std::size_t m_place = 0;
    CheckSymbol::Sum m_sum{};
    std::vector<char> m_ahead;
    std::size_t m_aheadAt = 0;
    std::size_t m_taken = 0;
};

#endif
