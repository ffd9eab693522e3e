// What the coupon-codes command is asked for: its options read and checked, or what is wrong.
#ifndef COMMAND_LINE_H
#define COMMAND_LINE_H

#include "batch.h"
#include "code_answer.h"
#include "code_shape.h"

#include <QString>
#include <QStringList>

// The command's exit statuses, one for each kind of outcome.
enum ExitStatus {
    kExitSuccess = 0,   // every code asked for was written
    kExitFailure = 1,   // the file, the disk or memory failed; nothing of the batch stays
    kExitUsage = 2,     // a wrong argument; the file untouched
    kExitExhausted = 3, // fewer fresh codes than asked for: all that remained were written
    kExitStopped = 4,   // stopped (Ctrl+C, SIGINT, SIGTERM): the whole codes written stay
    kExitNotIssued = 5, // --verify, --redeem: a code was not issued, or is mistyped
    kExitUsed = 6       // --verify, --redeem: a code was used already (none worse)
};

int exitStatusOf(const BatchOutcome &outcome);
// The exit status one typed code's answer alone would give.
int exitStatusOf(Verdict verdict);

// The command's arguments, read: a batch to run, a text to print, or a
// message saying which argument is wrong and how. Every argument is
// checked here, so that a wrong one never reaches the file.
struct CommandLine {
    // Nothing: a count of 0, which touches no file. Verify: whether codes
    // typed back were issued.
    // Redeem, Unredeem: codes used at the counter, or such a use undone.
    // Publish: the file's codes and records put into the ledger's database;
    // CreateLedger: its tables made.
    enum class Action {
        Run,
        Verify,
        Redeem,
        Unredeem,
        Publish,
        CreateLedger,
        Help,
        Version,
        Nothing,
        Wrong
    };
    Action action = Action::Wrong;
    QString text;         // the help, the version, what is wrong, or why nothing is done
    BatchRequest request; // for Run and Verify, whose codes' layout it gives too
    QString fileName;
    bool print = false;       // the batch's codes to standard output too, once synced
    QStringList codes;        // to verify; standard input's lines when none
    int lockTimeoutMs = 5000; // how long another holder of the file is waited for
    QString ledgerName;       // the redemptions' ledger: a file, or a database's address
    bool database = false;    // whether ledgerName is a database's address
    QString note;             // in each redemption's record
    bool shaped = true;       // whether codes typed back are read by the request's shape
};

// arguments: the program's, its own name first.
CommandLine readCommandLine(const QStringList &arguments);

#endif
