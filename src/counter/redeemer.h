// Typed codes verified, redeemed or their redemption undone against a ledger: one interface for the
// file beside the code file and the database many tills share.
#ifndef REDEEMER_H
#define REDEEMER_H

#include "code_answer.h"
#include "outcome.h"
#include "stop_request.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Answers typed codes against one ledger, for the command and the counter's
// window alike. A code is redeemed only when it was issued and its last
// record is no redemption; of any number of counters redeeming one code at
// once exactly one succeeds, and a code is said to be redeemed only once
// its record stands durably.
class Redeemer
{
public:
    // What is asked of each code: whether it was issued and used; its
    // redemption; or its redemption undone.
    enum class Action { Verify, Redeem, Undo };

    virtual ~Redeemer() = default;

    // Set by the owner before use.
    int timeoutMs = 5000;              // how long a ledger held by another counter is waited for
    const StopRequest *stop = nullptr; // asked between waits
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    QString host;                              // the computer's name, in each record
    QString note;                              // in each record made
    std::function<void(int percent)> progress; // told while opening reads a large file
    std::function<void()> waiting;             // a batch is writing the code file: the code waits

    // Makes the ledger ready to answer; what keeps it from that, said in
    // error. A ledger that failed to open may be opened again.
    virtual Outcome open(QString &error) = 0;
    // Answers each typed code in order: Issued or Used (with the time) when
    // verifying; Redeemed, Used, Undone or NotUsed when recording; the
    // finder's verdict when it was not issued. Anything but Done leaves in
    // answers only codes whose records stand, error saying why (nothing
    // for Stopped).
    virtual Outcome serve(const QStringList &typed, Action action, std::vector<CodeAnswer> &answers,
                          QString &error) = 0;
    // The ledger as the user would find it: a file's name, a database's
    // address without its password.
    virtual QString name() const = 0;

    // An issued code's answer by its last record (whether it is a
    // redemption, and its time): true when a record of action is to be
    // made for it.
    static bool settle(CodeAnswer &answer, Action action, bool used, const QString &usedAt);
};

// Handed between the counter's window and its thread.
Q_DECLARE_METATYPE(Redeemer::Action)

#endif
