// The one line that shows a person at a terminal how far the command's batch has come.
#include "console_progress.h"

#include "platform.h"

#include <QLocale>

#include <algorithm>
#include <limits>

namespace
{

constexpr qint64 kRedrawMs = 250;

QString grouped(std::int64_t value)
{
    return QLocale(QLocale::English).toString(qlonglong(value));
}

QString duration(double seconds)
{
    const qint64 whole = qint64(seconds + 0.5);
    if (whole < 60)
        return QStringLiteral("%1秒").arg(whole);
    if (whole < 3600)
        return QStringLiteral("%1分%2秒").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1小时%2分")
        .arg(whole / 3600)
        .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'));
}

// Columns a terminal gives a character: two for a Chinese one.
int columns(QChar c)
{
    return c.unicode() < 0x1100 ? 1 : 2;
}

int columns(const QString &text)
{
    int width = 0;
    for (const QChar c : text)
        width += columns(c);
    return width;
}

// The start of text that takes at most room columns.
QString cut(const QString &text, int room)
{
    int width = 0;
    for (int i = 0; i < text.size(); ++i) {
        width += columns(text[i]);
        if (width > room)
            return text.left(i);
    }
    return text;
}

// Columns a line may take without wrapping: a terminal may move to the next
// row once its last column is written. Unbounded when the width is unknown.
int room()
{
    const int width = platform::terminalColumns(platform::Stream::Error);
    return width > 1 ? width - 1 : std::numeric_limits<int>::max();
}

} // namespace

ConsoleProgress::ConsoleProgress(const QString &fileName) : m_fileName(fileName) {}

QString ConsoleProgress::line(const QString &fileName, ProgressStage stage, std::int64_t done,
                              std::int64_t total, double seconds)
{
    const int percent = total > 0 ? int(100.0 * double(done) / double(total)) : 0;
    if (stage == ProgressStage::Reading)
        return QStringLiteral("正在读取%1… %2%").arg(fileName).arg(percent);
    QString text = QStringLiteral("已生成%1个（%2%）").arg(grouped(done)).arg(percent);
    if (seconds > 0 && done > 0) {
        const double rate = double(done) / seconds;
        text += QStringLiteral("，每秒%1个，约剩%2")
                    .arg(grouped(std::int64_t(rate)), duration(double(total - done) / rate));
    }
    return text;
}

void ConsoleProgress::report(ProgressStage stage, std::int64_t done, std::int64_t total)
{
    if (stage == ProgressStage::Writing && !m_sinceWriting.isValid())
        m_sinceWriting.start();
    if (m_sinceDrawn.isValid() && m_sinceDrawn.elapsed() < kRedrawMs)
        return;
    m_sinceDrawn.start();
    const double seconds =
        m_sinceWriting.isValid() ? double(m_sinceWriting.elapsed()) / 1000.0 : 0.0;
    draw(line(m_fileName, stage, done, total, seconds));
}

void ConsoleProgress::draw(const QString &full)
{
    // Cut to the terminal's width, which may change meanwhile: a line that
    // wrapped could not be drawn over. Back to the line's start, and over
    // what a longer line left.
    const int columnsFree = room();
    const QString text = cut(full, columnsFree);
    const int width = columns(text);
    const int blanks = std::min(std::max(0, m_width - width), columnsFree - width);
    platform::write(platform::Stream::Error,
                    QLatin1Char('\r') + text + QString(blanks, QLatin1Char(' ')));
    m_width = width;
}

void ConsoleProgress::clear()
{
    if (m_width == 0)
        return;
    const int blanks = std::min(m_width, room());
    platform::write(platform::Stream::Error,
                    QLatin1Char('\r') + QString(blanks, QLatin1Char(' ')) + QLatin1Char('\r'));
    m_width = 0;
}
