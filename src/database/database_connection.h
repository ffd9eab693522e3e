// One connection to the ledger's PostgreSQL database, through libpq: its address, its waits, its
// errors.
#ifndef DATABASE_CONNECTION_H
#define DATABASE_CONNECTION_H

#include "stop_request.h"

#include <QByteArray>
#include <QString>

#include <vector>

class QElapsedTimer;
struct pg_conn;

// What a call of a DatabaseConnection waits for at most: a stop asked
// for (noticed within a tenth of a second), and seconds for the server's
// answer (0: as long as it takes, for the owner's long statements). Given
// to each call, so that no borrower of a connection leaves its own waits
// behind.
struct DatabaseWaits {
    const StopRequest *stop = nullptr;
    int answerSeconds = 10;
};

// A connection to the ledger's database, opened from a libpq address
// (postgresql://USER@HOST[:PORT]/DATABASE, or what libpq's environment
// variables, password file and service file complete). Every statement
// takes its values as parameters, never spliced into its text. A server
// that does not answer within the waits below is a failure, never a hang.
class DatabaseConnection
{
public:
    // How a statement or the connection failed.
    enum class Failure {
        None,
        Connect, // no connection: no server, a wrong password, no such database
        Lost,    // the connection broke, or the server did not answer in time
        Refused, // the server answered with an error (sqlState())
        Stopped  // a stop was asked for while waiting
    };
    using Row = std::vector<QByteArray>;

    using Waits = DatabaseWaits;

    // session: settings of the owner's own for each session opened (SET …;),
    // after those every session has.
    explicit DatabaseConnection(const QString &address, const QByteArray &session = QByteArray());
    ~DatabaseConnection();
    DatabaseConnection(const DatabaseConnection &) = delete;
    DatabaseConnection &operator=(const DatabaseConnection &) = delete;

    // Whether a --ledger value names a database rather than a file.
    static bool isAddress(const QString &ledger);
    // The address as it may be shown: without its password.
    static QString shown(const QString &address);
    // An argument as it may be shown: a database's address (alone, or as
    // --ledger's value) without its password; any other as it is.
    static QString shownArgument(const QString &argument);
    // Hides the password of an address given as an argument (alone, or as
    // --ledger's value) from what the system shows of the process (ps, top),
    // where the system lets a program change that: argument is overwritten
    // in place with its shown form. The arguments must have been read.
    static void hideArgument(char *argument);
    // What every till and the owner's commands say of a database they could
    // not connect to, and why.
    static QString unreachable(const QString &why);

    // Seconds to wait for a connection, unless the address or
    // PGCONNECT_TIMEOUT says.
    int connectSeconds = 5;

    // Connects, or connects again after the connection was lost: a new
    // session, nothing of the old one's transaction in it.
    bool open(const StopRequest *stop = nullptr);
    bool isOpen() const;
    void close();

    // Runs one statement with its values; its rows into rows when given.
    // Connects first when the connection was never opened (or closed on
    // purpose); after a connection lost it fails until open() is called,
    // so that no statement of a transaction runs in a new session.
    bool run(const char *sql, const std::vector<QByteArray> &values = {},
             std::vector<Row> *rows = nullptr, Waits waits = {});
    // As run, and once more on a new connection when the connection broke:
    // for a statement that may be asked twice (a read, or one whose request
    // makes a second asking get the first's answer). The one place a
    // statement is asked again.
    bool runAgainIfLost(const char *sql, const std::vector<QByteArray> &values,
                        std::vector<Row> *rows, Waits waits = {});
    // Feeds a COPY ... FROM STDIN statement: begun, fed a piece at a time, ended;
    // sent without blocking, so that a stop or the wait's end ends it.
    bool beginCopy(const char *sql, Waits waits = {});
    bool copy(const QByteArray &data, Waits waits = {});
    bool endCopy(Waits waits = {});

    Failure failure() const { return m_failure; }
    // The server's five-character SQLSTATE of a Refused statement.
    QByteArray sqlState() const { return m_sqlState; }
    // Why, as libpq or the server said it (in the system's language).
    QString errorString() const { return m_error; }

private:
    bool fail(Failure failure, const QString &why);
    // A message without the address's password.
    QString scrubbed(QString text) const;
    // The connection given up: what it was doing is unknown, and only a
    // new one, opened on purpose, is sure.
    void lose();
    // Waits for the socket, asking the stop; false (failed) when stopped or
    // the wait ran out.
    bool waitFor(bool writing, const Waits &waits, const QElapsedTimer &waited);
    // Sends what libpq holds, without blocking.
    bool flush(const Waits &waits);
    // Waits for the statement sent to be answered, then reads its results.
    bool finish(std::vector<Row> *rows, const Waits &waits);

    QString m_address;
    QByteArray m_session;
    pg_conn *m_connection = nullptr;
    Failure m_failure = Failure::None;
    QByteArray m_sqlState;
    QString m_error;
    bool m_lost = false; // since the last open()
};

// The SQLSTATEs the ledger's code tells apart.
namespace sql_state
{
constexpr char kLockNotAvailable[] = "55P03"; // lock_timeout ran out
constexpr char kUniqueViolation[] = "23505";
constexpr char kConnectionClass[] = "08";       // connection exceptions
constexpr char kOperatorIntervention[] = "57P"; // the server shutting down or gone
} // namespace sql_state

#endif
