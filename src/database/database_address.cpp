// A ledger database's address: told from a file's name, shown without its password.
#include "database_connection.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

// libpq's other form of an address: "host=… port=… dbname=… user=…", each
// keyword in lower case, a value plain or in single quotes.
bool isKeywordForm(const QString &text)
{
    static const QRegularExpression kFirstKeyword(QStringLiteral("^\\s*[a-z_]+\\s*="));
    return kFirstKeyword.match(text).hasMatch();
}

struct Setting {
    QString key;
    QString value;
    QString text; // as written, quotes and all
};

// The keyword form's settings, in order; what cannot be read ends them.
std::vector<Setting> settingsOf(const QString &text)
{
    std::vector<Setting> settings;
    int i = 0;
    const auto skipSpaces = [&] {
        while (i < text.size() && text[i].isSpace())
            ++i;
    };
    for (;;) {
        skipSpaces();
        const int start = i;
        while (i < text.size() && (text[i].isLetterOrNumber() || text[i] == QLatin1Char('_')))
            ++i;
        Setting setting;
        setting.key = text.mid(start, i - start);
        skipSpaces();
        if (setting.key.isEmpty() || i >= text.size() || text[i] != QLatin1Char('='))
            break;
        ++i;
        skipSpaces();
        if (i < text.size() && text[i] == QLatin1Char('\'')) {
            for (++i; i < text.size() && text[i] != QLatin1Char('\''); ++i) {
                if (text[i] == QLatin1Char('\\') && i + 1 < text.size())
                    ++i;
                setting.value += text[i];
            }
            ++i; // the closing quote
        } else {
            while (i < text.size() && !text[i].isSpace())
                setting.value += text[i++];
        }
        setting.text = text.mid(start, std::min(i, int(text.size())) - start);
        settings.push_back(setting);
    }
    return settings;
}

// The passwords an address holds, which no message may repeat.
QStringList passwordsOf(const QString &address)
{
    QStringList passwords;
    if (isKeywordForm(address)) {
        for (const Setting &setting : settingsOf(address)) {
            if (setting.key == QLatin1String("password") && !setting.value.isEmpty())
                passwords << setting.value;
        }
        return passwords;
    }
    const QUrl url(address);
    if (!url.password(QUrl::FullyDecoded).isEmpty())
        passwords << url.password(QUrl::FullyDecoded) << url.password(QUrl::FullyEncoded);
    // Decoded and as written: libpq quotes what it cannot decode as written.
    for (const QUrl::ComponentFormattingOption form : {QUrl::FullyDecoded, QUrl::FullyEncoded}) {
        for (const QString &given :
             QUrlQuery(url).allQueryItemValues(QStringLiteral("password"), form)) {
            if (!given.isEmpty())
                passwords << given;
        }
    }
    return passwords;
}

} // namespace

bool DatabaseConnection::isAddress(const QString &ledger)
{
    // Whatever the case of its scheme: a URI that libpq reads is no file's name.
    return ledger.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           ledger.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive) ||
           isKeywordForm(ledger);
}

QString DatabaseConnection::shown(const QString &address)
{
    if (isKeywordForm(address)) {
        QStringList kept;
        for (const Setting &setting : settingsOf(address)) {
            if (setting.key != QLatin1String("password"))
                kept << setting.text;
        }
        return kept.join(QLatin1Char(' '));
    }
    QUrl url(address);
    if (!url.isValid())
        return QStringLiteral("postgresql://…");
    url.setPassword(QString());
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("password"));
    url.setQuery(query);
    return url.toString();
}

QString DatabaseConnection::shownArgument(const QString &argument)
{
    const QString option = QStringLiteral("--ledger=");
    if (argument.startsWith(option) && isAddress(argument.mid(option.size())))
        return option + shown(argument.mid(option.size()));
    return isAddress(argument) ? shown(argument) : argument;
}

void DatabaseConnection::hideArgument(char *argument)
{
    const QString given = QString::fromLocal8Bit(argument);
    const QString option = QStringLiteral("--ledger=");
    const QString address = given.startsWith(option) ? given.mid(option.size()) : given;
    if (!isAddress(address) || passwordsOf(address).isEmpty())
        return;
    const QString hidden = shownArgument(given);
    const QByteArray bytes = hidden.toLocal8Bit();
    const std::size_t room = std::strlen(argument);
    // The shown form is never longer: it is the address less its password.
    const std::size_t kept = std::min(room, std::size_t(bytes.size()));
    std::memcpy(argument, bytes.constData(), kept);
    std::memset(argument + kept, 0, room - kept);
}

QString DatabaseConnection::scrubbed(QString text) const
{
    // libpq may quote a part of an address it cannot read. A password is
    // replaced where it stands as a word of its own, so that a short one
    // does not turn the message's other words into asterisks.
    for (const QString &password : passwordsOf(m_address)) {
        for (int at = text.indexOf(password); at >= 0; at = text.indexOf(password, at + 1)) {
            const int end = at + password.size();
            const bool alone = (at == 0 || !text[at - 1].isLetterOrNumber()) &&
                               (end >= text.size() || !text[end].isLetterOrNumber());
            if (alone) {
                text.replace(at, password.size(), QStringLiteral("***"));
                at += 2;
            }
        }
    }
    return text;
}

QString DatabaseConnection::unreachable(const QString &why)
{
    return QStringLiteral("无法连接核销数据库：%1").arg(why);
}
