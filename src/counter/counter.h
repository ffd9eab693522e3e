// Codes redeemed at the counter: found in whole batches of the code file, recorded once in the
// ledger.
#ifndef COUNTER_H
#define COUNTER_H

#include "code_lookup.h"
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
    enum class Verdict {
        Redeemed,  // 已核销: by this call
        Used,      // 已使用: redeemed before, at time
        NotIssued, // 未发放
        Ambiguous, // 有歧义: could be two issued codes
        WrongCheck,
        Malformed,
        Undone, // 已撤销: its redemption reversed by this call
        NotUsed // 未使用: no redemption to reverse
    };
    struct Answer {
        QByteArray code;
        Verdict verdict = Verdict::NotIssued;
        QString time;      // of the redemption, when Redeemed, Used or Undone
        QByteArray header; // of the batch that wrote the code
    };
    enum class Result { Done, Failed, Busy, Stopped };

    // shaped, when set, reads typed codes by one batch shape (and their
    // check symbol); without it they are looked up among all the file's codes.
    // index, when set (and no shape), answers them instead of a pass over
    // the file, brought up to date first.
    Counter(const QString &codeFile, Ledger &ledger, const CodeVerifier *shaped = nullptr,
            CodeIndex *index = nullptr);

    int timeoutMs = 5000;
    const StopRequest *stop = nullptr;
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    QString host; // the computer's name, in each record
    QString note; // in each record made

    // Redeems the typed codes (or undoes their redemptions), answering each
    // in order. Failed, Busy or Stopped with nothing redeemed or undone and
    // error naming the file or the ledger.
    Result serve(const QStringList &typed, bool undo, std::vector<Answer> &answers, QString &error);

    // The line the command prints for an answer.
    static QByteArray answerLine(const Answer &answer);

private:
    // A code file's opening told as the counter's result, and its error.
    Result opened(LockedFile::Result result, const QString &why, QString &error) const;
    static Answer answerOf(const CodeLookup::Found &found);
    // The typed codes found (or not) in what whole batches wrote.
    Result lookUp(const QStringList &typed, std::vector<Answer> &answers, QString &error);

    QString m_codeFile;
    Ledger &m_ledger;
    const CodeVerifier *m_shaped;
    CodeIndex *m_index;
};

// Handed between the counter's window and its thread.
Q_DECLARE_METATYPE(Counter::Answer)

#endif
