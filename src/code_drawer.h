#ifndef CODE_DRAWER_H
#define CODE_DRAWER_H

#include "code_shape.h"
#include "line_hash.h"
#include "random_source.h"

#include <cstdint>

// Draws random codes of one shape: every symbol an independent uniform
// draw from the alphabet, two at a time where it can. Each symbol goes to
// the output and into the code's hash straight from a register, so the
// code is never read back to be hashed.
class CodeDrawer
{
public:
    explicit CodeDrawer(const CodeShape &shape)
        : m_shape(shape), m_one(static_cast<unsigned>(shape.alphabet().size())),
          m_pair(shape.alphabet().constData(), static_cast<unsigned>(shape.alphabet().size()))
    {
    }

    // Writes one code, lineLength() bytes, to out; returns its LineHash.
    std::uint64_t draw(RandomBytes &bytes, char *out) const
    {
        const char *symbols = m_shape.alphabet().constData();
        LineHash hash(static_cast<std::size_t>(m_shape.lineLength()));
        for (std::int64_t group = 0; group < m_shape.groupCount(); ++group) {
            if (group > 0) {
                *out++ = '-';
                hash.add('-');
            }
            std::int64_t i = 0;
            for (; i + 1 < m_shape.groupLength(); i += 2) {
                const std::uint16_t pair = m_pair(bytes);
                const auto first = static_cast<unsigned char>(pair & 0xFF);
                const auto second = static_cast<unsigned char>(pair >> 8);
                *out++ = static_cast<char>(first);
                *out++ = static_cast<char>(second);
                hash.addPair(first, second);
            }
            if (i < m_shape.groupLength()) {
                const char symbol = symbols[m_one(bytes)];
                *out++ = symbol;
                hash.add(static_cast<unsigned char>(symbol));
            }
        }
        return hash.finish();
    }

private:
    const CodeShape &m_shape;
    const SymbolDraw m_one;
    const SymbolPairDraw m_pair;
};

#endif
