// A ledger database's address: told from a file's name, shown without its password.
#include "database_connection.h"

#include <QUrl>
#include <QUrlQuery>

namespace
{

// The password an address holds, which no message may repeat.
QString passwordOf(const QString &address)
{
    const QUrl url(address);
    const QString given = url.password(QUrl::FullyDecoded);
    return given.isEmpty()
               ? QUrlQuery(url).queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded)
               : given;
}

} // namespace

bool DatabaseConnection::isAddress(const QString &ledger)
{
    return ledger.startsWith(QLatin1String("postgresql://")) ||
           ledger.startsWith(QLatin1String("postgres://"));
}

QString DatabaseConnection::shown(const QString &address)
{
    QUrl url(address);
    if (!url.isValid())
        return QStringLiteral("postgresql://…");
    url.setPassword(QString());
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("password"));
    url.setQuery(query);
    return url.toString();
}

QString DatabaseConnection::scrubbed(QString text) const
{
    // libpq may quote a part of an address it cannot read.
    const QString password = passwordOf(m_address);
    if (!password.isEmpty())
        text.replace(password, QStringLiteral("***"));
    return text;
}

QString DatabaseConnection::unreachable(const QString &why)
{
    return QStringLiteral("无法连接核销数据库：%1").arg(why);
}
