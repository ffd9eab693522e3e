// The code lines of a Code.txt.
#ifndef BATCH_LINES_H
#define BATCH_LINES_H

#include <QByteArray>
#include <QList>

// The code lines of a Code.txt: every line but the headers and the empty
// lines between blocks.
inline QList<QByteArray> codeLines(const QByteArray &bytes)
{
    QList<QByteArray> codes;
    for (const QByteArray &line : bytes.split('\n')) {
        if (!line.isEmpty() && !line.startsWith("==="))
            codes << line;
    }
    return codes;
}

#endif
