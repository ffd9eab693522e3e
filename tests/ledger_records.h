// The records of a ledger, read back as the counter reads them.
#ifndef LEDGER_RECORDS_H
#define LEDGER_RECORDS_H

#include "ledger_file.h"

#include <QDir>
#include <QFile>
#include <QList>

// The whole records of the ledger beside folder's Code.txt, in order (none
// when there is no ledger); lines, when set, gets its number of lines.
inline QList<LedgerRecord> ledgerRecords(const QString &folder, int *lines = nullptr)
{
    QFile file(QDir(folder).filePath(QStringLiteral("Code.redeemed.txt")));
    QList<LedgerRecord> records;
    if (!file.open(QIODevice::ReadOnly))
        return records;
    QByteArray text = file.readAll();
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3); // as an editor saves it; no part of the first record
    const QList<QByteArray> all = text.split('\n');
    if (lines)
        *lines = all.size() - 1;
    for (const QByteArray &line : all) {
        if (const auto record =
                LedgerFile::recordOf(std::string_view(line.constData(), std::size_t(line.size()))))
            records << *record;
    }
    return records;
}

#endif
