// The ledger database's connection where the build has no libpq: every opening fails, saying so.
#include "database_connection.h"

// Holds no session at all: running a statement or any step of a copy goes straight to open(),
// which records a Connect failure with one fixed reason and returns false.
DatabaseConnection::DatabaseConnection(const QString &address) : m_address(address) {}

DatabaseConnection::~DatabaseConnection() = default;

// The reason is kept unscrubbed, since the texts passed here are fixed and never contain the
// address or its password.
bool DatabaseConnection::fail(Failure failure, const QString &why)
{
    m_failure = failure;
    m_error = why;
    return false;
}

bool DatabaseConnection::isOpen() const
{
    return false;
}

void DatabaseConnection::close() {}

bool DatabaseConnection::open()
{
    return fail(Failure::Connect, QStringLiteral("这一版程序构建时没有 libpq，不能使用核销数据库"));
}

bool DatabaseConnection::finish(std::vector<Row> *)
{
    return fail(Failure::Connect, QString());
}

bool DatabaseConnection::run(const char *, const std::vector<QByteArray> &, std::vector<Row> *)
{
    return open();
}

// Asks only once: the failure is Connect, not Lost, and another try would end the same.
bool DatabaseConnection::runAgainIfLost(const char *, const std::vector<QByteArray> &,
                                        std::vector<Row> *)
{
    return open();
}

bool DatabaseConnection::beginCopy(const char *)
{
    return open();
}

bool DatabaseConnection::copy(const QByteArray &)
{
    return open();
}

bool DatabaseConnection::endCopy()
{
    return open();
}
