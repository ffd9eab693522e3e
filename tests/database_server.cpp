// A PostgreSQL server of the suite's own, in a temporary folder on a free port, started and
// stopped for real.
#include "database_server.h"

#include "command_process.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

int freePort()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(socket, reinterpret_cast<sockaddr *>(&address), size) == 0 &&
        ::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(socket);
    return port;
}

DatabaseServer::DatabaseServer() = default;

DatabaseServer::~DatabaseServer()
{
    if (m_running)
        stop(true);
}

bool DatabaseServer::serverProgram(const QString &program, const QStringList &arguments,
                                   QString &why) const
{
    const QString path = QDir(QStringLiteral(POSTGRES_BIN)).filePath(program);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (::geteuid() == 0) {
        const passwd *nobody = ::getpwnam("nobody");
        const QString uid = QString::number(nobody ? nobody->pw_uid : 65534);
        const QString gid = QString::number(nobody ? nobody->pw_gid : 65534);
        process.start(QStringLiteral("setpriv"),
                      QStringList{QStringLiteral("--reuid=") + uid,
                                  QStringLiteral("--regid=") + gid,
                                  QStringLiteral("--clear-groups"), path} +
                          arguments);
    } else {
        process.start(path, arguments);
    }
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        why = program + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll()) +
              process.errorString();
        return false;
    }
    return true;
}

bool DatabaseServer::start(QString &why)
{
    if (!m_folder.isValid()) {
        why = QStringLiteral("no temporary folder");
        return false;
    }
    const QString folder = m_folder.path();
    QFile password(QDir(folder).filePath(QStringLiteral("password")));
    if (!password.open(QIODevice::WriteOnly) || password.write(kOwnerPassword) <= 0)
        return false;
    password.close();
    if (::geteuid() == 0) {
        const passwd *nobody = ::getpwnam("nobody");
        if (::chown(QFile::encodeName(folder).constData(), nobody ? nobody->pw_uid : 65534,
                    nobody ? nobody->pw_gid : 65534) != 0 ||
            ::chown(QFile::encodeName(password.fileName()).constData(),
                    nobody ? nobody->pw_uid : 65534, nobody ? nobody->pw_gid : 65534) != 0) {
            why = QStringLiteral("chown failed");
            return false;
        }
    }
    if (!serverProgram(
            QStringLiteral("initdb"),
            {QStringLiteral("-D"), folder + QStringLiteral("/data"), QStringLiteral("-U"),
             QStringLiteral("owner"), QStringLiteral("--auth=scram-sha-256"),
             QStringLiteral("--pwfile=") + password.fileName(), QStringLiteral("-E"),
             QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
            why))
        return false;
    // A certificate for localhost, for TLS that a client can verify.
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                   QStringLiteral("server.key"), QStringLiteral("-out"),
                   QStringLiteral("server.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:localhost")});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
        why = QStringLiteral("openssl: ") + QString::fromLocal8Bit(openssl.readAllStandardError());
        return false;
    }
    if (::geteuid() == 0) {
        const passwd *nobody = ::getpwnam("nobody");
        for (const char *name : {"server.key", "server.crt"}) {
            const QByteArray path = QFile::encodeName(QDir(folder).filePath(QLatin1String(name)));
            if (::chown(path.constData(), nobody ? nobody->pw_uid : 65534,
                        nobody ? nobody->pw_gid : 65534) != 0)
                return false;
        }
    }
    m_port = freePort();
    qputenv("PGPASSWORD", kOwnerPassword);
    if (restart())
        return true;
    why = QStringLiteral("the server did not start: see its log in %1").arg(folder);
    m_folder.setAutoRemove(false);
    return false;
}

bool DatabaseServer::restart()
{
    const QString folder = m_folder.path();
    QString why;
    // Sockets in the temporary folder, TCP on the loopback only.
    m_running = serverProgram(
        QStringLiteral("pg_ctl"),
        {QStringLiteral("-D"), folder + QStringLiteral("/data"), QStringLiteral("-l"),
         folder + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("-o"),
         QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off -c ssl=on "
                        "-c ssl_cert_file=%2/server.crt -c ssl_key_file=%2/server.key")
             .arg(m_port)
             .arg(folder),
         QStringLiteral("start")},
        why);
    if (!m_running)
        qWarning("%s", qPrintable(why));
    return m_running;
}

bool DatabaseServer::stop(bool immediate)
{
    QString why;
    const bool stopped = serverProgram(
        QStringLiteral("pg_ctl"),
        {QStringLiteral("-D"), m_folder.path() + QStringLiteral("/data"), QStringLiteral("-m"),
         immediate ? QStringLiteral("immediate") : QStringLiteral("fast"), QStringLiteral("-w"),
         QStringLiteral("stop")},
        why);
    m_running = m_running && !stopped;
    return stopped;
}

QString DatabaseServer::certificate() const
{
    return QDir(m_folder.path()).filePath(QStringLiteral("server.crt"));
}

QString DatabaseServer::address(const QString &database, const QString &user) const
{
    return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(user).arg(m_port).arg(database);
}

bool DatabaseServer::run(const QString &database, const QString &sql, QByteArray *state,
                         std::vector<DatabaseConnection::Row> *rows) const
{
    DatabaseConnection connection(address(database));
    const QByteArray text = sql.toUtf8();
    const bool done = connection.run(text.constData(), {}, rows);
    if (!done)
        qInfo("%s", qPrintable(connection.errorString()));
    if (state)
        *state = connection.sqlState();
    return done;
}

QStringList DatabaseServer::column(const QString &database, const QString &sql) const
{
    std::vector<DatabaseConnection::Row> rows;
    QStringList values;
    if (run(database, sql, nullptr, &rows)) {
        for (const DatabaseConnection::Row &row : rows)
            values << QString::fromUtf8(row.front());
    }
    return values;
}

bool DatabaseServer::createLedger(const QString &database, QString &why) const
{
    if (!run(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1").arg(database))) {
        why = QStringLiteral("CREATE DATABASE failed");
        return false;
    }
    const CommandRun made =
        runCommand(QDir::tempPath(), {QStringLiteral("--create-ledger"),
                                      QStringLiteral("--ledger=") + address(database)});
    why = made.output;
    return made.exitCode == 0;
}
