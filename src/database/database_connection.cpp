// One connection to the ledger's PostgreSQL database, through libpq: its address, its waits, its
// errors.
#include "database_connection.h"

#include "platform.h"

#include <QElapsedTimer>
#include <QLibrary>

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>

namespace
{

// A stop asked for is noticed within this while waiting for an answer.
constexpr int kStopSliceMs = 100;

// libpq's functions, loaded when a database is first used: otherwise the
// programs start without it, and without OpenSSL, Kerberos and LDAP behind it.
#define COUPON_LIBPQ_FUNCTIONS(F)                                                                  \
    F(PQclear)                                                                                     \
    F(PQconnectPoll)                                                                               \
    F(PQconnectStartParams)                                                                        \
    F(PQconninfo)                                                                                  \
    F(PQconninfoFree)                                                                              \
    F(PQconsumeInput)                                                                              \
    F(PQerrorMessage)                                                                              \
    F(PQfinish)                                                                                    \
    F(PQflush)                                                                                     \
    F(PQgetResult)                                                                                 \
    F(PQgetisnull)                                                                                 \
    F(PQgetlength)                                                                                 \
    F(PQgetvalue)                                                                                  \
    F(PQisBusy)                                                                                    \
    F(PQnfields)                                                                                   \
    F(PQntuples)                                                                                   \
    F(PQputCopyData)                                                                               \
    F(PQputCopyEnd)                                                                                \
    F(PQresultErrorField)                                                                          \
    F(PQresultErrorMessage)                                                                        \
    F(PQresultStatus)                                                                              \
    F(PQsendQuery)                                                                                 \
    F(PQsendQueryParams)                                                                           \
    F(PQsetNoticeProcessor)                                                                        \
    F(PQsetnonblocking)                                                                            \
    F(PQsocket)                                                                                    \
    F(PQstatus)

struct Libpq {
#define COUPON_POINTER(name) decltype(&::name) name = nullptr;
    COUPON_LIBPQ_FUNCTIONS(COUPON_POINTER)
#undef COUPON_POINTER
    QString error; // why it could not be loaded; empty when it was
};

const Libpq &api()
{
    static const Libpq loaded = [] {
        Libpq functions;
        QLibrary library;
        platform::nameLibpq(library);
        // Kept loaded: a QLibrary lets go of nothing when it goes.
        if (!library.load()) {
            functions.error = library.errorString();
            return functions;
        }
#define COUPON_RESOLVE(name)                                                                       \
    functions.name = reinterpret_cast<decltype(&::name)>(library.resolve(#name));                  \
    if (!functions.name && functions.error.isEmpty())                                              \
        functions.error =                                                                          \
            QStringLiteral("%1 lacks %2").arg(library.fileName(), QLatin1String(#name));
        COUPON_LIBPQ_FUNCTIONS(COUPON_RESOLVE)
#undef COUPON_RESOLVE
        return functions;
    }();
    return loaded;
}

QString said(const char *message)
{
    return QString::fromUtf8(message).simplified();
}

} // namespace

DatabaseConnection::DatabaseConnection(const QString &address, const QByteArray &session)
    : m_address(address), m_session(session)
{
}

DatabaseConnection::~DatabaseConnection()
{
    close();
}

bool DatabaseConnection::fail(Failure failure, const QString &why)
{
    m_failure = failure;
    m_error = scrubbed(why);
    if (failure == Failure::Lost || failure == Failure::Stopped)
        lose();
    return false;
}

void DatabaseConnection::lose()
{
    close();
    m_lost = true;
}

bool DatabaseConnection::isOpen() const
{
    return m_connection && api().PQstatus(m_connection) == CONNECTION_OK;
}

void DatabaseConnection::close()
{
    if (m_connection)
        api().PQfinish(m_connection);
    m_connection = nullptr;
}

bool DatabaseConnection::open(const StopRequest *stop)
{
    close();
    m_lost = false;
    m_failure = Failure::None;
    m_sqlState.clear();
    if (stopRequested(stop))
        return fail(Failure::Stopped, QStringLiteral("已停止"));
    if (!api().error.isEmpty())
        return fail(Failure::Connect, QStringLiteral("无法加载 libpq：%1").arg(api().error));
    // Earlier keywords give way to the address's own and to nothing else:
    // the environment's wait, when set, is kept.
    const QByteArray seconds = QByteArray::number(std::max(1, connectSeconds));
    // libpq knows its URIs' schemes in lower case only.
    QString named = m_address;
    const int scheme = named.indexOf(QLatin1String("://"));
    if (scheme > 0 && isAddress(named))
        named.replace(0, scheme, named.left(scheme).toLower());
    const QByteArray address = named.toUtf8();
    std::vector<const char *> keys, values;
    if (qEnvironmentVariableIsEmpty("PGCONNECT_TIMEOUT")) {
        keys.push_back("connect_timeout");
        values.push_back(seconds.constData());
    }
    keys.push_back("application_name");
    values.push_back("coupon-codes");
    keys.push_back("client_encoding");
    values.push_back("UTF8");
    keys.push_back("dbname");
    values.push_back(address.constData());
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // Connected step by step, so that a stop ends the wait at once; the
    // wait the address settles on (its own, the environment's or ours) is
    // kept here, as libpq keeps it only when it waits itself: for each
    // address tried, as libpq does.
    m_connection = api().PQconnectStartParams(keys.data(), values.data(), 1);
    if (!m_connection)
        return fail(Failure::Connect, QStringLiteral("内存不足"));
    // The server's notices (a WARNING, a NOTICE) are no answer of ours: kept
    // from standard error, where scripts read the command's own words.
    api().PQsetNoticeProcessor(
        m_connection, [](void *, const char *) {}, nullptr);
    int timeoutSeconds = connectSeconds;
    if (PQconninfoOption *options = api().PQconninfo(m_connection)) {
        for (const PQconninfoOption *option = options; option->keyword; ++option) {
            if (qstrcmp(option->keyword, "connect_timeout") == 0 && option->val)
                timeoutSeconds = std::atoi(option->val);
        }
        api().PQconninfoFree(options);
    }
    if (timeoutSeconds > 0)
        timeoutSeconds = std::max(timeoutSeconds, 2); // as libpq reads it
    QElapsedTimer waited;
    waited.start();
    int socket = -1;
    for (PostgresPollingStatusType polling = PGRES_POLLING_WRITING; polling != PGRES_POLLING_OK;) {
        if (polling == PGRES_POLLING_FAILED || api().PQstatus(m_connection) == CONNECTION_BAD) {
            const QString why = said(api().PQerrorMessage(m_connection));
            close();
            return fail(Failure::Connect, why);
        }
        if (api().PQsocket(m_connection) != socket) {
            socket = api().PQsocket(m_connection); // another address: its own wait
            waited.restart();
        }
        for (bool ready = false; !ready;) {
            if (stopRequested(stop))
                return fail(Failure::Stopped, QStringLiteral("已停止"));
            if (timeoutSeconds > 0 && waited.elapsed() >= qint64(timeoutSeconds) * 1000) {
                close();
                return fail(Failure::Connect,
                            QStringLiteral("服务器在 %1 秒内没有回应").arg(timeoutSeconds));
            }
            ready = platform::waitSocket(socket, polling == PGRES_POLLING_WRITING, kStopSliceMs);
        }
        polling = api().PQconnectPoll(m_connection);
    }
    // Whatever the server's defaults: a commit answered is on its disk (a
    // crash must not take back a redemption a till was told of), and each
    // statement sees what others committed before it (the record function
    // reads again after losing a race; a snapshot would never see the winner).
    const QByteArray settings = "SET synchronous_commit = on; "
                                "SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL "
                                "READ COMMITTED; " +
                                m_session;
    return run(settings.constData(), {}, nullptr, {stop, connectSeconds});
}

bool DatabaseConnection::waitFor(bool writing, const Waits &waits, const QElapsedTimer &waited)
{
    for (;;) {
        if (stopRequested(waits.stop))
            return fail(Failure::Stopped, QStringLiteral("已停止"));
        if (waits.answerSeconds > 0 && waited.elapsed() >= qint64(waits.answerSeconds) * 1000)
            return fail(Failure::Lost,
                        QStringLiteral("服务器在 %1 秒内没有回应").arg(waits.answerSeconds));
        if (platform::waitSocket(api().PQsocket(m_connection), writing, kStopSliceMs))
            return true;
    }
}

bool DatabaseConnection::flush(const Waits &waits)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const int left = api().PQflush(m_connection);
        if (left == 0)
            return true;
        if (left < 0)
            return fail(Failure::Lost, said(api().PQerrorMessage(m_connection)));
        // The server may wait for its answers to be read before it reads on.
        if (!waitFor(true, waits, waited))
            return false;
        if (!api().PQconsumeInput(m_connection))
            return fail(Failure::Lost, said(api().PQerrorMessage(m_connection)));
    }
}

bool DatabaseConnection::finish(std::vector<Row> *rows, const Waits &waits)
{
    QElapsedTimer waited;
    waited.start();
    while (api().PQisBusy(m_connection)) {
        if (!waitFor(false, waits, waited))
            return false;
        if (!api().PQconsumeInput(m_connection))
            return fail(Failure::Lost, said(api().PQerrorMessage(m_connection)));
    }
    bool done = true;
    while (PGresult *result = api().PQgetResult(m_connection)) {
        const ExecStatusType status = api().PQresultStatus(result);
        if (status == PGRES_TUPLES_OK && rows) {
            const int columns = api().PQnfields(result);
            for (int row = 0; row < api().PQntuples(result); ++row) {
                Row values;
                for (int column = 0; column < columns; ++column)
                    values.emplace_back(api().PQgetisnull(result, row, column)
                                            ? QByteArray()
                                            : QByteArray(api().PQgetvalue(result, row, column),
                                                         api().PQgetlength(result, row, column)));
                rows->push_back(std::move(values));
            }
        } else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK &&
                   status != PGRES_COPY_IN && done) {
            done = false;
            const char *state = api().PQresultErrorField(result, PG_DIAG_SQLSTATE);
            m_sqlState = state ? QByteArray(state) : QByteArray();
            // A connection's failure (class 08) or the server going down
            // (57P01 to 57P03) is the connection's end, not the statement's.
            m_failure = m_sqlState.isEmpty() || api().PQstatus(m_connection) != CONNECTION_OK ||
                                m_sqlState.startsWith(sql_state::kConnectionClass) ||
                                m_sqlState.startsWith(sql_state::kOperatorIntervention)
                            ? Failure::Lost
                            : Failure::Refused;
            m_error = said(api().PQresultErrorMessage(result));
            if (m_error.isEmpty())
                m_error = said(api().PQerrorMessage(m_connection));
            m_error = scrubbed(m_error);
        }
        const bool copying = status == PGRES_COPY_IN;
        api().PQclear(result);
        if (copying)
            break; // the statement now waits for the rows
    }
    if (!done && m_failure == Failure::Lost)
        lose();
    return done;
}

bool DatabaseConnection::run(const char *sql, const std::vector<QByteArray> &values,
                             std::vector<Row> *rows, Waits waits)
{
    m_failure = Failure::None;
    m_sqlState.clear();
    if (m_lost)
        return fail(Failure::Lost, QStringLiteral("与数据库的连接已中断"));
    if (!isOpen() && !open(waits.stop))
        return false;
    std::vector<const char *> texts;
    std::vector<int> lengths;
    for (const QByteArray &value : values) {
        texts.push_back(value.isNull() ? nullptr : value.constData());
        lengths.push_back(value.size());
    }
    // Without values, a script of several statements may be sent at once.
    const int sent = values.empty()
                         ? api().PQsendQuery(m_connection, sql)
                         : api().PQsendQueryParams(m_connection, sql, int(values.size()), nullptr,
                                                   texts.data(), lengths.data(), nullptr, 0);
    if (!sent)
        return fail(Failure::Lost, said(api().PQerrorMessage(m_connection)));
    return finish(rows, waits);
}

bool DatabaseConnection::runAgainIfLost(const char *sql, const std::vector<QByteArray> &values,
                                        std::vector<Row> *rows, Waits waits)
{
    if (run(sql, values, rows, waits))
        return true;
    if (m_failure != Failure::Lost)
        return false;
    if (rows)
        rows->clear();
    return open(waits.stop) && run(sql, values, rows, waits);
}

bool DatabaseConnection::beginCopy(const char *sql, Waits waits)
{
    if (!run(sql, {}, nullptr, waits))
        return false;
    // The rows go without blocking: a server that stops reading them
    // leaves a wait this side can end.
    if (api().PQsetnonblocking(m_connection, 1) != 0)
        return fail(Failure::Lost, said(api().PQerrorMessage(m_connection)));
    return true;
}

bool DatabaseConnection::copy(const QByteArray &data, Waits waits)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (stopRequested(waits.stop))
            return fail(Failure::Stopped, QStringLiteral("已停止"));
        const int queued = api().PQputCopyData(m_connection, data.constData(), data.size());
        if (queued == 1)
            return flush(waits);
        if (queued < 0)
            return fail(Failure::Lost, said(api().PQerrorMessage(m_connection)));
        // libpq's buffer is full: on once the server has taken some.
        if (!waitFor(true, waits, waited) || !flush(waits))
            return false;
    }
}

bool DatabaseConnection::endCopy(Waits waits)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const int queued = api().PQputCopyEnd(m_connection, nullptr);
        if (queued == 1)
            break;
        if (queued < 0)
            return fail(Failure::Lost, said(api().PQerrorMessage(m_connection)));
        if (!waitFor(true, waits, waited) || !flush(waits))
            return false;
    }
    if (!flush(waits))
        return false;
    if (api().PQsetnonblocking(m_connection, 0) != 0)
        return fail(Failure::Lost, said(api().PQerrorMessage(m_connection)));
    return finish(nullptr, waits);
}
