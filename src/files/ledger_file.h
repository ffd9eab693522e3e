// The redemption ledger as a text file beside the code file: one record a line, appended only.
#ifndef LEDGER_FILE_H
#define LEDGER_FILE_H

#include "ledger.h"
#include "locked_file.h"

#include <functional>
#include <optional>
#include <string_view>

// The ledger as a plain text file, readable in Notepad and by a script:
// one record a line, "CODE<TAB>已核销|已撤销<TAB>YYYY-MM-DD HH:MM:SS<TAB>
// HOST<TAB>NOTE<TAB>CHECK", CHECK four hex digits of a checksum of the
// rest, so that a line cut short by a kill is no record. Only ever
// appended to; held under the file's exclusive lock.
class LedgerFile : public Ledger
{
public:
    enum class Mode { Write, Read };
    LedgerFile(const QString &fileName, Mode mode);

    // The ledger of a code file, beside it and named after it: Code.txt's
    // is Code.redeemed.txt; a link's is its target's.
    static QString besideCodeFile(const QString &codeFileName);

    Result hold(int timeoutMs, const StopRequest *stop) override;
    bool lastRecords(const std::vector<QByteArray> &codes,
                     QHash<QByteArray, LedgerRecord> &last) override;
    bool append(const std::vector<LedgerRecord> &records) override;
    // Hands each whole record, in the ledger's order, to take (held).
    bool forEachRecord(const std::function<void(LedgerRecord &&)> &take);
    void release() override;
    QString errorString() const override { return m_error; }
    QString name() const override { return m_fileName; }

    // A record's line, without its line end; and a line read back, when it
    // is a whole record.
    static QByteArray lineOf(const LedgerRecord &record);
    static std::optional<LedgerRecord> recordOf(std::string_view line);
    // A text as a record's field: tabs and line ends made spaces.
    static QString fieldOf(const QString &text);

private:
    // Hands each line, without its line end, to line (held).
    bool readLines(const std::function<void(std::string_view)> &line);

    QString m_fileName;
    Mode m_mode;
    LockedFile m_lock;
    bool m_held = false;
    bool m_missing = false; // read only, and there is none yet
    QString m_error;
};

#endif
