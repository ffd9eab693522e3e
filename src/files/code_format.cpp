// The code file's format, both ways: what a batch writes and how its lines are read back.
#include "code_format.h"

#include "line_end.h"

#include <QDateTime>

#include <cstring>

namespace code_format
{

QByteArray header(const QDateTime &startTime, bool fileExisted)
{
    const QDate date = startTime.date();
    const QTime time = startTime.time();
    const QByteArray stamp =
        QString::asprintf("%04d-%02d-%02d-%02d-%02d-%02d", date.year(), date.month(), date.day(),
                          time.hour(), time.minute(), time.second())
            .toLatin1();
    QByteArray header;
    if (fileExisted)
        header.append(kLineEnd).append(kLineEnd);
    return header.append("===").append(stamp).append("===").append(kLineEnd);
}

bool isHeader(std::string_view line)
{
    // "===" 2026-03-07-09-05-02 "===": digits, and a dash between fields.
    static constexpr std::string_view kForm = "===dddd-dd-dd-dd-dd-dd===";
    if (line.size() != kForm.size())
        return false;
    for (std::size_t i = 0; i < kForm.size(); ++i) {
        const bool fits = kForm[i] == 'd' ? line[i] >= '0' && line[i] <= '9' : line[i] == kForm[i];
        if (!fits)
            return false;
    }
    return true;
}

std::size_t byteOrderMarkSize(const char *text, std::size_t size)
{
    return size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
}

namespace
{

const char *foreignEncoding(const QByteArray &start)
{
    // By the byte-order mark; without one, by the zero bytes that such a
    // text of Latin letters and digits is full of and no text of one byte
    // a character holds (three in four for UTF-32).
    if (start.startsWith(QByteArray("\xFF\xFE\0\0", 4)) ||
        start.startsWith(QByteArray("\0\0\xFE\xFF", 4)))
        return "UTF-32";
    if (start.startsWith("\xFF\xFE") || start.startsWith("\xFE\xFF"))
        return "UTF-16";
    if (byteOrderMarkSize(start.constData(), std::size_t(start.size())) > 0 ||
        !start.contains('\0'))
        return nullptr;
    return start.count('\0') * 4 >= start.size() * 3 ? "UTF-32" : "UTF-16";
}

} // namespace

QString encodingProblem(const QByteArray &start)
{
    const char *const encoding = foreignEncoding(start);
    if (!encoding)
        return QString();
    return QStringLiteral("它是%1编码的文本，请另存为UTF-8或ANSI编码后重试")
        .arg(QLatin1String(encoding));
}

} // namespace code_format
