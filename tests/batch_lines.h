// The code lines of a Code.txt.
#ifndef BATCH_LINES_H
#define BATCH_LINES_H

#include "code_format.h"

#include <QByteArray>
#include <QList>

// The code lines of a Code.txt: every line but the headers (known by the
// file format's own rule) and the empty lines between blocks.
inline QList<QByteArray> codeLines(const QByteArray &bytes)
{
    QList<QByteArray> codes;
    for (const QByteArray &line : bytes.split('\n')) {
        const int length = line.endsWith('\r') ? line.size() - 1 : line.size();
        if (length > 0 &&
            !code_format::isHeader(std::string_view(line.constData(), std::size_t(length))))
            codes << line;
    }
    return codes;
}

#endif
