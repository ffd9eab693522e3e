// The redemption ledger as a text file beside the code file: one record a line, appended only.
#ifndef LEDGER_FILE_H
#define LEDGER_FILE_H

#include "locked_file.h"
#include "outcome.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

// One record of the ledger: a code redeemed, or a redemption undone.
struct LedgerRecord {
    enum class Action { Redeemed, Undone };
    QByteArray code;
    Action action = Action::Redeemed;
    QString time; // local, timeOf()
    QString host; // the computer's name
    QString note; // an order number, or nothing

    // A record's time, as every ledger writes it: "YYYY-MM-DD HH:MM:SS".
    static QString timeOf(const QDateTime &moment);
    // Whether text is a time as timeOf() writes them.
    static bool isTime(const QString &text);
};

// The ledger as a plain text file, readable in Notepad and by a script:
// one record a line, "CODE<TAB>已核销|已撤销<TAB>YYYY-MM-DD HH:MM:SS<TAB>
// HOST<TAB>NOTE<TAB>CHECK", CHECK four hex digits of a checksum of the
// rest, so that a line cut short by a kill is no record. Only ever
// appended to; held under the file's exclusive lock. Whoever decides from
// its records (whether a code is used) and writes one holds it from the
// reading to the record made durable, so that of any number of counters
// redeeming one code at once exactly one succeeds.
class LedgerFile
{
public:
    enum class Mode { Write, Read };
    LedgerFile(const QString &fileName, Mode mode);

    // The ledger of a code file, beside it and named after it: Code.txt's
    // is Code.redeemed.txt; a link's is its target's.
    static QString besideCodeFile(const QString &codeFileName);

    // Holds the ledger, waiting up to timeoutMs for another holder and
    // asking stop (when set) between tries; creates it when missing, unless
    // only reading. Failed or Busy with errorString() when it cannot be had.
    Outcome hold(int timeoutMs, const StopRequest *stop);
    // The last record of each code of codes that has one (held).
    bool lastRecords(const std::vector<QByteArray> &codes, QHash<QByteArray, LedgerRecord> &last);
    // Appends the records, durably, all or none (held): false leaves the
    // ledger as it was, with errorString() saying why.
    bool append(const std::vector<LedgerRecord> &records);
    // Hands each whole record, in the ledger's order, to take (held).
    bool forEachRecord(const std::function<void(LedgerRecord &&)> &take);
    void release();
    QString errorString() const { return m_error; }
    QString name() const { return m_fileName; }

    // What the user is told of a ledger (its name) that could not be read,
    // or not used to redeem, and why.
    static QString unreadable(const QString &name, const QString &why);
    static QString unusable(const QString &name, const QString &why);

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
