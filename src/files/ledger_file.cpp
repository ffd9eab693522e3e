// The redemption ledger as a text file beside the code file: one record a line, appended only.
#include "ledger_file.h"

#include "answer_words.h"
#include "code_format.h"
#include "line_end.h"
#include "line_scanner.h"
#include "platform.h"

#include <QDir>
#include <QFileInfo>

#include <QSet>

namespace
{

// The words of a record's action, as the command answers them.
const QString kRedeemed = QString::fromUtf8(answer_words::kRedeemed);
const QString kUndone = QString::fromUtf8(answer_words::kUndone);

// The checksum that tells a whole record from one cut short.
QByteArray checkOf(const QByteArray &fields)
{
    return QByteArray::number(qChecksum(fields.constData(), uint(fields.size())), 16)
        .rightJustified(4, '0')
        .toUpper();
}

// The one spelling of a record's time; isTime() reads it back.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

} // namespace

QString LedgerRecord::timeOf(const QDateTime &moment)
{
    return moment.toString(kTimeFormat);
}

bool LedgerRecord::isTime(const QString &text)
{
    // Each letter of the format is an ASCII digit; the rest stands as it is.
    if (text.size() != kTimeFormat.size())
        return false;
    for (int i = 0; i < kTimeFormat.size(); ++i) {
        if (kTimeFormat[i].isLetter() ? text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9')
                                      : text[i] != kTimeFormat[i])
            return false;
    }
    return true;
}

QString LedgerFile::unreadable(const QString &name, const QString &why)
{
    return QStringLiteral("无法读取核销记录%1：%2").arg(name, why);
}

QString LedgerFile::unusable(const QString &name, const QString &why)
{
    return QStringLiteral("无法使用核销记录%1：%2").arg(name, why);
}

LedgerFile::LedgerFile(const QString &fileName, Mode mode)
    : m_fileName(fileName), m_mode(mode),
      m_lock(fileName, mode == Mode::Read ? LockedFile::Mode::Read : LockedFile::Mode::Append)
{
}

QString LedgerFile::besideCodeFile(const QString &codeFileName)
{
    // Every name of one file finds one ledger: a link's is its target's.
    const QFileInfo named(codeFileName);
    if (named.isSymLink() && !named.canonicalFilePath().isEmpty())
        return besideCodeFile(named.canonicalFilePath());
    const QFileInfo code(codeFileName);
    const QString base =
        code.completeBaseName().isEmpty() ? code.fileName() : code.completeBaseName();
    const QString name = base + QStringLiteral(".redeemed.txt");
    // Named as the code file was: in the current folder, by its name alone.
    return codeFileName.contains(QLatin1Char('/')) || codeFileName.contains(QLatin1Char('\\'))
               ? code.dir().filePath(name)
               : name;
}

QString LedgerFile::fieldOf(const QString &text)
{
    QString field = text;
    for (QChar &c : field) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return field;
}

QByteArray LedgerFile::lineOf(const LedgerRecord &record)
{
    // A tab or a line end in a field would split the record it is written
    // into: a computer's name or a note is cleaned of them (a code holding
    // one is never issued).
    const QByteArray fields =
        record.code + '\t' +
        (record.action == LedgerRecord::Action::Redeemed ? kRedeemed : kUndone).toUtf8() + '\t' +
        record.time.toUtf8() + '\t' + fieldOf(record.host).toUtf8() + '\t' +
        fieldOf(record.note).toUtf8();
    return fields + '\t' + checkOf(fields);
}

std::optional<LedgerRecord> LedgerFile::recordOf(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    const std::size_t lastTab = line.rfind('\t');
    if (lastTab == std::string_view::npos)
        return std::nullopt;
    const QByteArray fields(line.data(), int(lastTab));
    if (line.substr(lastTab + 1) != std::string_view(checkOf(fields).constData(), 4))
        return std::nullopt;
    const QList<QByteArray> parts = fields.split('\t');
    if (parts.size() != 5)
        return std::nullopt;
    LedgerRecord record;
    record.code = parts[0];
    const QString action = QString::fromUtf8(parts[1]);
    if (action != kRedeemed && action != kUndone)
        return std::nullopt;
    record.action =
        action == kRedeemed ? LedgerRecord::Action::Redeemed : LedgerRecord::Action::Undone;
    record.time = QString::fromUtf8(parts[2]);
    if (!LedgerRecord::isTime(record.time) || record.code.isEmpty())
        return std::nullopt;
    record.host = QString::fromUtf8(parts[3]);
    record.note = QString::fromUtf8(parts[4]);
    return record;
}

Outcome LedgerFile::hold(int timeoutMs, const StopRequest *stop)
{
    m_error.clear();
    // Read only, a ledger not made yet has no records: nothing to wait for.
    m_missing = m_mode == Mode::Read && !QFileInfo::exists(m_fileName);
    if (m_missing) {
        m_held = true;
        return Outcome::Done;
    }
    switch (m_lock.open(timeoutMs, stop)) {
    case Outcome::Done: {
        // A ledger saved by an editor as UTF-16 would read as no records,
        // and every code in it be redeemed again: refused, not appended to.
        QFile &file = m_lock.file();
        const QByteArray start =
            file.seek(0) ? file.read(qint64(code_format::kEncodingBytes)) : QByteArray();
        const QString problem = code_format::encodingProblem(start);
        if (problem.isEmpty()) {
            m_held = true;
            return Outcome::Done;
        }
        release();
        m_error = problem;
        return Outcome::Failed;
    }
    case Outcome::Busy:
        m_error = QStringLiteral("它正被其他程序使用");
        return Outcome::Busy;
    case Outcome::Stopped:
        return Outcome::Stopped;
    case Outcome::Failed:
        break;
    }
    m_error = m_lock.errorString();
    return Outcome::Failed;
}

bool LedgerFile::lastRecords(const std::vector<QByteArray> &codes,
                             QHash<QByteArray, LedgerRecord> &last)
{
    last.clear();
    if (m_missing || codes.empty())
        return true;
    const QSet<QByteArray> sought(codes.begin(), codes.end());
    return readLines([&](std::string_view line) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos ||
            !sought.contains(QByteArray::fromRawData(line.data(), int(tab))))
            return;
        if (std::optional<LedgerRecord> record = recordOf(line))
            last[record->code] = std::move(*record);
    });
}

bool LedgerFile::forEachRecord(const std::function<void(LedgerRecord &&)> &take)
{
    if (m_missing)
        return true;
    return readLines([&](std::string_view line) {
        if (std::optional<LedgerRecord> record = recordOf(line))
            take(std::move(*record));
    });
}

bool LedgerFile::readLines(const std::function<void(std::string_view)> &line)
{
    QFile &file = m_lock.file();
    if (!file.seek(0)) {
        m_error = file.errorString();
        return false;
    }
    LineScanner scanner(std::size_t(1) << 20, line);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (bool first = true;; first = false) {
        const qint64 got = file.read(buffer.data(), buffer.size());
        if (got < 0) {
            m_error = file.errorString();
            return false;
        }
        if (got == 0)
            break;
        // A byte-order mark, as Notepad saves one, is no part of the first record.
        const std::size_t mark =
            first ? code_format::byteOrderMarkSize(buffer.constData(), std::size_t(got)) : 0;
        scanner.take(buffer.constData() + mark, std::size_t(got) - mark);
    }
    scanner.finish();
    return true;
}

bool LedgerFile::append(const std::vector<LedgerRecord> &records)
{
    if (records.empty())
        return true;
    QFile &file = m_lock.file();
    const qint64 before = file.size();
    QByteArray text;
    // A line cut short by a kill stays a line of its own, no record.
    if (before > 0 && file.seek(before - 1)) {
        const QByteArray last = file.read(1);
        if (last != "\n")
            text += kLineEnd;
    }
    for (const LedgerRecord &record : records)
        text += lineOf(record) + kLineEnd;
    const bool written = file.seek(file.size()) && file.write(text) == text.size() &&
                         platform::syncHandle(file.handle());
    if (written)
        return true;
    m_error = file.errorString();
    if (m_error.isEmpty() || file.error() == QFileDevice::NoError)
        m_error = qt_error_string();
    // As it was: a record the counter was not told of is none.
    file.resize(before);
    platform::syncHandle(file.handle());
    return false;
}

void LedgerFile::release()
{
    m_held = false;
    m_lock.unlock();
    // Opened afresh at the next holding.
    m_lock.file().close();
}
