// The layout of a batch's codes: groups, dashes, alphabet.
#ifndef CODE_SHAPE_H
#define CODE_SHAPE_H

#include <QByteArray>
#include <cstdint>
#include <string_view>

// The layout of the codes of one batch: groupCount groups of groupLength
// symbols from one alphabet, with a dash between neighbouring groups. A
// plain code is a single group. Group sizes come straight from the user's
// numbers, so every derived size saturates instead of overflowing.
class CodeShape
{
public:
    CodeShape(const QByteArray &alphabet, std::int64_t groupCount, std::int64_t groupLength);

    static CodeShape plain(const QByteArray &alphabet, std::int64_t codenum);
    // chrcount dashes make chrcount + 1 groups of codenum / (chrcount + 1)
    // symbols; the rest of codenum is dropped. A chrcount below zero leaves
    // no group, so the code is empty.
    static CodeShape dashed(const QByteArray &alphabet, std::int64_t codenum,
                            std::int64_t chrcount);

    const QByteArray &alphabet() const { return m_alphabet; }
    std::int64_t groupCount() const { return m_groupCount; }
    std::int64_t groupLength() const { return m_groupLength; }
    std::int64_t symbolCount() const { return m_symbolCount; }
    std::int64_t lineLength() const { return m_lineLength; } // without its line end

    // Whether the number of distinct codes, alphabet size ^ symbolCount,
    // fits in 64 bits; codes then map one to one onto integers.
    bool isPackable() const { return m_packable; }
    std::uint64_t codeSpace() const { return m_codeSpace; } // when packable

    // Where the dashes stand, for every reader and writer of this shape's
    // lines: a place of a line falls in a group, at a place in it that is
    // groupLength() at the dash after the group.
    struct Place {
        std::int64_t group;
        std::int64_t inGroup;
    };
    Place placeOf(std::int64_t place) const
    {
        // Unsigned, one division: the writers take it for every group.
        const auto at = std::uint64_t(place), stride = std::uint64_t(m_groupLength) + 1;
        return {std::int64_t(at / stride), std::int64_t(at % stride)};
    }
    // Whether the character at place of a line of this shape is a dash
    // between groups (any symbol of the alphabet, '-' too, stands elsewhere).
    bool isDashPlace(std::int64_t place) const { return placeOf(place).inGroup == m_groupLength; }
    // The number of the symbol (0 the first) at a place that is no dash.
    std::int64_t symbolAt(const Place &place) const
    {
        return place.group * m_groupLength + place.inGroup;
    }
    // The place of a line that the symbol numbered symbol stands at.
    std::int64_t placeOfSymbol(std::int64_t symbol) const
    {
        return symbol + symbol / m_groupLength;
    }
    // The place of c in the alphabet, or -1.
    int symbolIndex(char c) const { return m_indexOfChar[static_cast<unsigned char>(c)]; }
    // Whether text is a code of this shape.
    bool matches(std::string_view text) const;
    // The integer of a code of this shape, when packable.
    std::uint64_t packedKeyOf(std::string_view code) const;
    // Writes the code of packed key into out (lineLength bytes).
    void writeCode(std::uint64_t key, char *out) const;

private:
    QByteArray m_alphabet;
    std::int64_t m_groupCount;
    std::int64_t m_groupLength;
    std::int64_t m_symbolCount;
    std::int64_t m_lineLength;
    bool m_packable = false;
    std::uint64_t m_codeSpace = 0;
    std::int8_t m_indexOfChar[256];
};

#endif
