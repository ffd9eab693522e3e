// A PostgreSQL server of the suite's own, in a temporary folder on a free port, started and
// stopped for real.
#include "database_server.h"

#include "command_process.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#ifdef Q_OS_WIN
#include <QElapsedTimer>
#include <QThread>
#endif

namespace
{

// The folder as the Linux machine names it: under Wine, drive Z: is its root.
QString linuxPath(const QString &path)
{
#ifdef Q_OS_WIN
    // "Z:/tmp/x" becomes "/tmp/x"; this holds only for paths that start with a drive letter and
    // colon, as folderTemplate's do.
    return path.mid(2);
#else
    return path;
#endif
}

// Where the server's files go: on Windows, a folder the Linux machine sees as its own.
QString folderTemplate()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Z:/tmp/coupon-database-XXXXXX");
#else
    return QDir::temp().filePath(QStringLiteral("coupon-database-XXXXXX"));
#endif
}

} // namespace

DatabaseServer::DatabaseServer() : m_folder(folderTemplate()) {}

DatabaseServer::~DatabaseServer()
{
    // Runs before m_folder is destroyed, so the server is told to stop while its files are still
    // there.
    if (m_running)
        stop(true);
}

// Runs the script with one step's name and judges it by the status file alone: the script's own
// exit code is not read. why is written only on failure.
bool DatabaseServer::step(const QString &name, QString &why) const
{
    const QString folder = m_folder.path();
    const QStringList arguments{QStringLiteral(DATABASE_SERVER_SCRIPT),
                                QStringLiteral(POSTGRES_BIN), linuxPath(folder),
                                QString::number(m_port), name};
    QFile status(QDir(folder).filePath(name + QStringLiteral(".status")));
    // A step's name can come again, as "start" does in restart; an old "0" left here would pass
    // for the new result.
    status.remove();
#ifdef Q_OS_WIN
    // Wine starts a Linux program without waiting for it: its status file
    // tells when it ended. A step takes seconds; two minutes is no wait.
    if (!QProcess::startDetached(QStringLiteral("Z:/bin/sh"), arguments)) {
        why = QStringLiteral("/bin/sh did not start");
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    while (!status.exists() && waited.elapsed() < 120000)
        QThread::msleep(20);
#else
    QProcess process;
    process.start(QStringLiteral("/bin/sh"), arguments);
    process.waitForFinished(120000);
#endif
    QFile log(QDir(folder).filePath(name + QStringLiteral(".log")));
    // After a timeout with no status file the open fails, so the step counts as failed.
    const bool done = status.open(QIODevice::ReadOnly) && status.readAll().trimmed() == "0";
    if (!done && log.open(QIODevice::ReadOnly))
        why = name + QStringLiteral(": ") + QString::fromLocal8Bit(log.readAll());
    return done;
}

bool DatabaseServer::start(QString &why)
{
    if (!m_folder.isValid()) {
        why = QStringLiteral("no temporary folder");
        return false;
    }
    // Chosen once and kept, so addresses given out before a stop still hold after restart.
    m_port = freePort();
    // Set in this process, so children started from here on inherit it; address leaves the
    // password out.
    qputenv("PGPASSWORD", kOwnerPassword);
    if (!step(QStringLiteral("init"), why))
        return false;
    m_running = step(QStringLiteral("start"), why);
    if (!m_running) {
        // Added to what step wrote. The folder then outlives this object, so that the log can
        // still be read.
        why += QStringLiteral(" (its log is kept in %1)").arg(m_folder.path());
        m_folder.setAutoRemove(false);
    }
    return m_running;
}

bool DatabaseServer::restart()
{
    QString why;
    // No init here: the server comes back on the same data and port.
    m_running = step(QStringLiteral("start"), why);
    if (!m_running)
        qWarning("%s", qPrintable(why));
    return m_running;
}

bool DatabaseServer::stop(bool immediate)
{
    QString why;
    const bool stopped =
        step(immediate ? QStringLiteral("stop-immediate") : QStringLiteral("stop-fast"), why);
    if (!stopped)
        qWarning("%s", qPrintable(why));
    // A failed stop leaves the flag as it was, so the destructor tries once more.
    m_running = m_running && !stopped;
    return stopped;
}

QString DatabaseServer::certificate() const
{
    return QDir(m_folder.path()).filePath(QStringLiteral("server.crt"));
}

QString DatabaseServer::strangerCertificate() const
{
    return QDir(m_folder.path()).filePath(QStringLiteral("stranger.crt"));
}

QString DatabaseServer::address(const QString &database, const QString &user) const
{
    return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(user).arg(m_port).arg(database);
}

QString DatabaseServer::throughReplyCutter(QProcess &cutter, const QString &database,
                                           int cuts) const
{
    cutter.start(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(REPLY_CUTTER)),
        {QString::number(m_port), QString::number(cuts)});
    if (!cutter.waitForReadyRead(10000))
        return QString();
    // The cutter's first line must be its port; toInt gives 0 for other text, which counts as not
    // started. The caller's cutter must stay alive while the address is in use.
    const int port = cutter.readLine().trimmed().toInt();
    if (port <= 0)
        return QString();
    return QStringLiteral("postgresql://owner@127.0.0.1:%1/%2?sslmode=disable&gssencmode=disable")
        .arg(port)
        .arg(database);
}

bool DatabaseServer::run(const QString &database, const QString &sql, QByteArray *state,
                         std::vector<DatabaseConnection::Row> *rows) const
{
    // A new connection for each call, so session settings or an open transaction don't carry over
    // to the next.
    DatabaseConnection connection(address(database));
    const QByteArray text = sql.toUtf8();
    const bool done = connection.run(text.constData(), {}, rows);
    if (!done)
        qInfo("%s", qPrintable(connection.errorString()));
    // Filled after a success too, not only after an error.
    if (state)
        *state = connection.sqlState();
    return done;
}

QStringList DatabaseServer::column(const QString &database, const QString &sql) const
{
    std::vector<DatabaseConnection::Row> rows;
    QStringList values;
    // A failed query gives an empty list, just as one without rows does.
    if (run(database, sql, nullptr, &rows)) {
        for (const DatabaseConnection::Row &row : rows)
            values << QString::fromUtf8(row.front());
    }
    return values;
}

bool DatabaseServer::createLedger(const QString &database, QString &why) const
{
    // Sent from the postgres database, since the new one does not exist yet. The name goes in
    // unquoted, so it must be a plain lower-case identifier: "Shop" would be created as shop,
    // while address would still ask for Shop.
    if (!run(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1").arg(database))) {
        why = QStringLiteral("CREATE DATABASE failed");
        return false;
    }
    const CommandRun made =
        runCommand(QDir::tempPath(), {QStringLiteral("--create-ledger"),
                                      QStringLiteral("--ledger=") + address(database)});
    // Set on success as well; a command that did not end by itself has exit code -1 and so fails
    // below.
    why = made.output;
    return made.exitCode == 0;
}
