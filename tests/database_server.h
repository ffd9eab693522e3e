// A PostgreSQL server of the suite's own, in a temporary folder on a free port, started and
// stopped for real.
#ifndef DATABASE_SERVER_H
#define DATABASE_SERVER_H

#include "database_connection.h"
#include "loopback.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Debian's PostgreSQL server, made afresh in a temporary folder (initdb)
// and listening on 127.0.0.1 at a free port, TLS on with a certificate of
// its own for localhost, its owner's password in
// PGPASSWORD for the children the test starts. The Linux machine's own
// server in both suites: under Wine, the Windows suite reaches it as a
// Windows till reaches a shop's server.
class DatabaseServer
{
public:
    DatabaseServer();
    ~DatabaseServer();

    // Made and started; false with why.
    bool start(QString &why);
    // Stopped: at once (as a power cut leaves it) or in order.
    bool stop(bool immediate = false);
    // Started again after a stop (recovering what an immediate stop left).
    bool restart();

    int port() const { return m_port; }
    // The server's own certificate (for localhost), which a client verifying TLS trusts.
    QString certificate() const;
    // Another certificate for localhost, which is not the server's.
    QString strangerCertificate() const;
    // The address of database as user (the owner by default), without a password.
    QString address(const QString &database, const QString &user = QStringLiteral("owner")) const;
    // The reply cutter (reply_cutter.cpp) started in cutter, losing the
    // answers of the first cuts connections that record; the address of
    // database through it, unencrypted so that it can tell the server's
    // messages apart; empty when it did not start.
    QString throughReplyCutter(QProcess &cutter, const QString &database, int cuts = 1) const;
    // A database of its own for a test, its ledger's tables made by the
    // command; false with why.
    bool createLedger(const QString &database, QString &why) const;
    // Runs sql as the owner in database; false with the error's SQLSTATE in state.
    bool run(const QString &database, const QString &sql, QByteArray *state = nullptr,
             std::vector<DatabaseConnection::Row> *rows = nullptr) const;
    // The first column of sql's rows.
    QStringList column(const QString &database, const QString &sql) const;

    static constexpr char kOwnerPassword[] = "owner-secret-7Q";

private:
    // Runs a step of database_server.sh (init, start, stop-fast,
    // stop-immediate); false with its output.
    bool step(const QString &name, QString &why) const;

    QTemporaryDir m_folder;
    int m_port = 0;
    bool m_running = false;
};

#endif
