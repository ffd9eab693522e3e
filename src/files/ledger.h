// The redemption ledger: which code was used, when, where, as a file beside the code file holds it.
#ifndef LEDGER_H
#define LEDGER_H

#include "stop_request.h"

#include <QByteArray>
#include <QString>

#include <QHash>

#include <vector>

// One record of the ledger: a code redeemed, or a redemption undone.
struct LedgerRecord {
    enum class Action { Redeemed, Undone };
    QByteArray code;
    Action action = Action::Redeemed;
    QString time; // local, "YYYY-MM-DD HH:MM:SS"
    QString host; // the computer's name
    QString note; // an order number, or nothing
};

// The redemptions of one code file. Whoever decides from its records
// (whether a code is used) and writes one holds it from the reading to the
// record made durable, so that of any number of counters redeeming one
// code at once exactly one succeeds. A file beside the code file is this
// kind. A database many tills share checks and records in one statement
// instead, with no holder between round trips over a network
// (DatabaseCounter, in the database wing).
class Ledger
{
public:
    enum class Result { Done, Busy, Failed, Stopped };

    virtual ~Ledger() = default;
    // Holds the ledger, waiting up to timeoutMs for another holder and
    // asking stop (when set) between tries; creates it when missing, unless
    // only reading. Failed with errorString() when it cannot be had.
    virtual Result hold(int timeoutMs, const StopRequest *stop) = 0;
    // The last record of each code of codes that has one (held).
    virtual bool lastRecords(const std::vector<QByteArray> &codes,
                             QHash<QByteArray, LedgerRecord> &last) = 0;
    // Appends the records, durably, all or none (held): false leaves the
    // ledger as it was, with errorString() saying why.
    virtual bool append(const std::vector<LedgerRecord> &records) = 0;
    virtual void release() = 0;
    virtual QString errorString() const = 0;
    // The ledger as the user would find it: a file's name.
    virtual QString name() const = 0;
};

#endif
