// Codes redeemed at many tills against one database: found there, and recorded once, each in one
// statement.
#ifndef DATABASE_COUNTER_H
#define DATABASE_COUNTER_H

#include "batch_forms.h"
#include "code_answer.h"
#include "counter.h"
#include "database_connection.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Verifies and redeems typed codes against the ledger's database, where
// the codes were published: each looked up there as the shape-free lookup
// reads it (as typed, folded, with look-alikes), by an index; each
// redemption checked and recorded in one statement, so that of any number
// of tills redeeming one code at once exactly one succeeds. Each record
// carries a request of its own, which a retry after a lost answer repeats:
// the retry gets that record's outcome, never a second record.
class DatabaseCounter
{
public:
    enum class Result { Done, Failed, Stopped };

    explicit DatabaseCounter(DatabaseConnection &database);

    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    QString host; // the computer's name, in each record
    QString note; // in each record made

    // Connects and checks the tables; learns the batches' forms, so that a
    // code not found is told mistyped, of no batch's form, or not issued.
    Result open(QString &error);

    // Answers each typed code in order: Issued or Used (with the time) when
    // verifying; Redeemed, Used, Undone or NotUsed when recording; the
    // lookup's verdict otherwise. Failed or Stopped leaves in answers the
    // codes answered before (their records standing), error saying why.
    Result verify(const QStringList &typed, std::vector<CodeAnswer> &answers, QString &error);
    Result serve(const QStringList &typed, Counter::Action action, std::vector<CodeAnswer> &answers,
                 QString &error);

    // The message for a connection that failed, as every till shows it.
    static QString unreachable(const QString &why);

private:
    // One typed code found (or not), with its last record's action and time.
    bool find(const QString &typed, CodeAnswer &answer, QByteArray &lastAction, QString &error);
    // One code's record made, retried once on a new connection when the
    // answer was lost.
    bool record(CodeAnswer &answer, Counter::Action action, QString &error);
    // Each typed code answered: verified (no action), or recorded.
    Result answerEach(const QStringList &typed, const Counter::Action *action,
                      std::vector<CodeAnswer> &answers, QString &error);
    Result failed(QString &error, const QString &what);

    DatabaseConnection &m_database;
    BatchForms m_forms;
};

#endif
