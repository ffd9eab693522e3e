// Codes redeemed at the counter: found in whole batches of the code file, recorded once in the
// ledger.
#ifndef COUNTER_H
#define COUNTER_H

#include "code_answer.h"
#include "ledger.h"
#include "locked_file.h"

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class CodeIndex;
class CodeVerifier;

// Redeems typed codes, or undoes their redemption, for the command and the
// counter's window alike. A code is redeemed only when it stands in a
// whole batch of the code file and its last record in the ledger is no
// redemption; the ledger is held from that check until the new records
// stand durably in it, and only then is a code said to be redeemed. The
// code file is read before: a code in a whole batch stays there.
class Counter
{
public:
    enum class Result { Done, Failed, Busy, Stopped };
    // What is asked of each code: its redemption, or its redemption undone.
    enum class Action { Redeem, Undo };

    // shaped, when set, reads typed codes by one batch shape (and their
    // check symbol); without it they are looked up among all the file's codes.
    // index, when set (and no shape), answers them instead of a pass over
    // the file; its owner brings it up to date before each call (and may
    // tell meanwhile that it waits for a batch).
    Counter(const QString &codeFile, Ledger &ledger, const CodeVerifier *shaped = nullptr,
            CodeIndex *index = nullptr);

    int timeoutMs = 5000;
    const StopRequest *stop = nullptr;
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    QString host; // the computer's name, in each record
    QString note; // in each record made

    // Redeems the typed codes (or undoes their redemptions), answering each
    // in order: Redeemed, Used, Undone or NotUsed where the code was issued,
    // the reader's verdict otherwise. Failed, Busy or Stopped with nothing
    // redeemed or undone and error naming the file or the ledger.
    Result serve(const QStringList &typed, Action action, std::vector<CodeAnswer> &answers,
                 QString &error);

private:
    // A code file's opening told as the counter's result, and its error.
    Result opened(LockedFile::Result result, const QString &reason, QString &error) const;
    // The typed codes found (or not) in what whole batches wrote.
    Result lookUp(const QStringList &typed, std::vector<CodeAnswer> &answers, QString &error);

    QString m_codeFile;
    Ledger &m_ledger;
    const CodeVerifier *m_shaped;
    CodeIndex *m_index;
};

Q_DECLARE_METATYPE(Counter::Action)

#endif
