// The lines of a source of codes.
#include "code_source.h"

#include "line_end.h"

void CodeSource::fillLines(char *out, std::size_t lines)
{
    for (std::size_t i = 0; i < lines; ++i) {
        beginCode();
        fillCode(out, m_length);
        out = putLineEnd(out + m_length);
    }
}
