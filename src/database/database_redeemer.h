// Codes redeemed at many tills against one database: found there, and recorded once, each in one
// statement.
#ifndef DATABASE_REDEEMER_H
#define DATABASE_REDEEMER_H

#include "batch_forms.h"
#include "database_connection.h"
#include "redeemer.h"

#include <QByteArray>
#include <QHash>
#include <QString>

// The ledger in the database where the codes were published: each typed
// code looked up there as the shape-free lookup reads it, by an index;
// each redemption checked and recorded in one statement, so that of any
// number of tills redeeming one code at once exactly one succeeds. Each
// record carries a request of its own, which a retry after a lost answer
// repeats: the retry gets that record's outcome, never a second record.
// One connection is kept between calls; a server away at the opening is
// tried again at the next call.
class DatabaseRedeemer : public Redeemer
{
public:
    explicit DatabaseRedeemer(const QString &address);

    // Connects and checks the tables; learns the batches' forms, so that a
    // code not found is told mistyped, of no batch's form, or not issued.
    Outcome open(QString &error) override;
    // Answers as Redeemer says; Failed or Stopped leaves in answers the
    // codes answered before, their records standing.
    Outcome serve(const QStringList &typed, Action action, std::vector<CodeAnswer> &answers,
                  QString &error) override;
    QString name() const override;

    DatabaseConnection &connection() { return m_database; }

private:
    // One typed code found (or not), with its last record's action and time.
    bool find(const QString &typed, CodeAnswer &answer, QByteArray &lastAction, QString &error);
    // One code's record made, retried once on a new connection when the
    // answer was lost.
    bool record(CodeAnswer &answer, Action action, QString &error);
    Outcome failed(QString &error, const QString &what);
    DatabaseConnection::Waits waits() const { return {stop, 10}; }

    QString m_address;
    DatabaseConnection m_database;
    BatchForms m_forms;
    bool m_open = false;
    // The requests of records whose answer was lost, by code and action.
    QHash<QByteArray, QByteArray> m_unanswered;
};

#endif
