#ifndef CODE_DRAWER_H
#define CODE_DRAWER_H

#include "code_shape.h"
#include "line_hash.h"
#include "saturating.h"
#include "symbol_stream.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

class RandomSource;

// Draws random codes of one shape: every symbol an independent uniform
// draw from the alphabet, the groups joined by dashes.
class CodeDrawer
{
public:
    // Codes are drawn in runs of at most this many bytes, which stay in the
    // cache until they are written.
    static constexpr std::size_t kRunBytes = 128 * 1024;

    // expectedCodes: about how many codes will be drawn; threadAllowed: as
    // for SymbolStream.
    CodeDrawer(const CodeShape &shape, RandomSource &random, std::int64_t expectedCodes,
               bool threadAllowed = true)
        : m_shape(shape), m_groupLength(static_cast<std::size_t>(shape.groupLength())),
          m_symbols(random, shape.alphabet(),
                    saturatingMultiply(expectedCodes, shape.symbolCount()), threadAllowed)
    {
    }

    // Writes one code, lineLength() bytes, to out; returns its LineHash.
    std::uint64_t draw(char *out)
    {
        char *next = out;
        for (std::int64_t group = 0; group < m_shape.groupCount(); ++group) {
            if (group > 0)
                *next++ = '-';
            m_symbols.copy(next, m_groupLength);
            next += m_groupLength;
        }
        // Read back while still in the cache.
        return LineHash::of(std::string_view(out, static_cast<std::size_t>(next - out)));
    }

private:
    const CodeShape &m_shape;
    const std::size_t m_groupLength;
    SymbolStream m_symbols;
};

#endif
