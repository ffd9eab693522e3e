// Codes redeemed at many tills against one database: found there, and recorded once, each in one
// statement.
#include "database_redeemer.h"

#include "answer_words.h"
#include "ledger_file.h"
#include "ledger_schema.h"
#include "typed_verdict.h"

#include <sodium.h>

#include <array>

namespace
{

// A new request: 122 random bits as a version 4 UUID.
QByteArray newRequest()
{
    std::array<unsigned char, 16> bytes;
    randombytes_buf(bytes.data(), bytes.size());
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    const QByteArray hex =
        QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size())).toHex();
    return hex.left(8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) + '-' +
           hex.mid(20);
}

} // namespace

DatabaseRedeemer::DatabaseRedeemer(const QString &address)
    // A code's record held by another till's open transaction is waited for
    // a few seconds, well inside a statement's wait: then the server gives
    // the statement up itself, and nothing of it is recorded later.
    : m_address(address), m_database(address, QByteArrayLiteral("SET lock_timeout = '4s';"))
{
    if (sodium_init() < 0)
        qFatal("libsodium could not be initialised");
}

QString DatabaseRedeemer::name() const
{
    return QStringLiteral("核销数据库%1").arg(DatabaseConnection::shown(m_address));
}

Outcome DatabaseRedeemer::failed(QString &error, const QString &what)
{
    switch (m_database.failure()) {
    case DatabaseConnection::Failure::Stopped:
        error = QStringLiteral("已停止");
        return Outcome::Stopped;
    case DatabaseConnection::Failure::Connect:
        error = DatabaseConnection::unreachable(m_database.errorString());
        break;
    case DatabaseConnection::Failure::None:
        error = what; // the tables' own problem, said by the caller
        break;
    case DatabaseConnection::Failure::Lost:
    case DatabaseConnection::Failure::Refused:
        error = QStringLiteral("%1：%2").arg(what, m_database.errorString());
        break;
    }
    return Outcome::Failed;
}

Outcome DatabaseRedeemer::open(QString &error)
{
    m_open = false;
    QString problem;
    if (!m_database.isOpen() && !m_database.open(stop))
        return failed(error, QString());
    if (!ledger_schema::check(m_database, problem, waits()))
        return failed(error, problem.isEmpty() ? QStringLiteral("无法读取核销数据库") : problem);
    std::vector<DatabaseConnection::Row> rows;
    if (!m_database.run("SELECT sample FROM coupon.batches ORDER BY published", {}, &rows, waits()))
        return failed(error, QStringLiteral("无法读取核销数据库"));
    m_forms = BatchForms();
    for (const DatabaseConnection::Row &row : rows) {
        const QList<QByteArray> sample = row.front().split('\n');
        for (int i = 0; i < sample.size(); ++i)
            m_forms.take(std::string_view(sample[i].constData(), std::size_t(sample[i].size())),
                         std::size_t(i) + 1);
    }
    m_open = true;
    return Outcome::Done;
}

bool DatabaseRedeemer::find(const QString &typed, CodeAnswer &answer, QByteArray &lastAction,
                            QString &error)
{
    lastAction.clear();
    TypedVerdict verdict(typed);
    if (!verdict.readable()) {
        answer = verdict.answer(m_forms);
        return true;
    }
    // Every code that reads as it loosely, by the index, with its last
    // record: all of them, as the file's pass considers all, so that the
    // code as typed is found however many look alike.
    constexpr char kFind[] = "SELECT c.code, c.header, r.action, r.time FROM coupon.codes c "
                             "LEFT JOIN LATERAL (SELECT action, time FROM coupon.records "
                             "WHERE code = c.code ORDER BY seq DESC LIMIT 1) r ON true "
                             "WHERE c.loose = $1";
    const std::vector<QByteArray> values = {verdict.reading(TypedVerdict::Loose)};
    std::vector<DatabaseConnection::Row> rows;
    // Only read: asked again when the connection broke (a server restarted
    // while the till stood idle).
    if (!m_database.runAgainIfLost(kFind, values, &rows, waits())) {
        error = QStringLiteral("无法在核销数据库中查找%1").arg(typed.simplified());
        return false;
    }
    for (const DatabaseConnection::Row &row : rows)
        verdict.consider(std::string_view(row[0].constData(), std::size_t(row[0].size())), row[1]);
    answer = verdict.answer(m_forms);
    for (const DatabaseConnection::Row &row : rows) {
        if (answer.verdict == Verdict::Issued && row[0] == answer.code) {
            lastAction = row[2];
            answer.time = QString::fromUtf8(row[3]);
        }
    }
    return true;
}

bool DatabaseRedeemer::record(CodeAnswer &answer, Action action, QString &error)
{
    const bool undo = action == Action::Undo;
    // A record whose answer was lost is asked again with its own request:
    // the cashier's retry is told that record's outcome, the same success.
    const QByteArray unanswered = answer.code + (undo ? "\tundo" : "\tredeem");
    const QByteArray request = m_unanswered.value(unanswered, newRequest());
    const QString now = LedgerRecord::timeOf(clock());
    const std::vector<QByteArray> values = {answer.code,
                                            undo ? QByteArray(answer_words::kUndone)
                                                 : QByteArray(answer_words::kRedeemed),
                                            now.toUtf8(),
                                            LedgerFile::fieldOf(host).toUtf8(),
                                            LedgerFile::fieldOf(note).toUtf8(),
                                            request};
    // A record sent is waited for, stop or not: its answer is the only word
    // on whether it stands (and the wait is bounded).
    DatabaseConnection::Waits unstoppable = waits();
    unstoppable.stop = nullptr;
    std::vector<DatabaseConnection::Row> rows;
    // The record may stand, its answer lost: the same request again tells
    // which.
    const bool recorded =
        m_database.runAgainIfLost(ledger_schema::kRecordCall, values, &rows, unstoppable);
    // Lost, or no new connection to ask again on: the record may stand.
    if (!recorded && (m_database.failure() == DatabaseConnection::Failure::Lost ||
                      m_database.failure() == DatabaseConnection::Failure::Connect))
        m_unanswered.insert(unanswered, request);
    else
        m_unanswered.remove(unanswered);
    if (!recorded || rows.empty()) {
        error = QStringLiteral("%1%2时与核销数据库的连接中断，不知是否已记下，请再试一次")
                    .arg(QString::fromUtf8(answer.code),
                         undo ? QStringLiteral("撤销核销") : QStringLiteral("核销"));
        if (m_database.failure() == DatabaseConnection::Failure::Refused)
            error = QStringLiteral("无法%1%2")
                        .arg(undo ? QStringLiteral("撤销核销") : QStringLiteral("核销"),
                             QString::fromUtf8(answer.code));
        if (m_database.sqlState() == sql_state::kLockNotAvailable)
            error = QStringLiteral("%1正被另一台收银台%2，未记下，请稍后再试")
                        .arg(QString::fromUtf8(answer.code),
                             undo ? QStringLiteral("撤销核销") : QStringLiteral("核销"));
        return false;
    }
    const QByteArray outcome = rows.front()[0];
    answer.time = QString::fromUtf8(rows.front()[1]);
    if (outcome == "done")
        answer.verdict = undo ? Verdict::Undone : Verdict::Redeemed;
    else if (outcome == "used")
        answer.verdict = Verdict::Used;
    else if (outcome == "notused")
        answer.verdict = Verdict::NotUsed;
    else
        answer.verdict = Verdict::NotIssued;
    if (answer.verdict == Verdict::NotUsed || answer.verdict == Verdict::NotIssued)
        answer.time.clear();
    return true;
}

Outcome DatabaseRedeemer::serve(const QStringList &typed, Action action,
                                std::vector<CodeAnswer> &answers, QString &error)
{
    answers.clear();
    error.clear();
    if (!m_open) {
        const Outcome opened = open(error);
        if (opened != Outcome::Done)
            return opened;
    }
    answers.reserve(std::size_t(typed.size()));
    for (const QString &code : typed) {
        CodeAnswer answer;
        QByteArray last;
        QString what;
        if (!find(code, answer, last, what))
            return failed(error, what);
        if (answer.verdict == Verdict::Issued && action == Action::Verify) {
            // By the last record's word, which the lookup read.
            settle(answer, action, last == answer_words::kRedeemed, answer.time);
        } else if (answer.verdict == Verdict::Issued && !record(answer, action, what)) {
            // Recorded or not by the server's own check, in one statement.
            error = QStringLiteral("%1：%2").arg(what, m_database.errorString());
            return Outcome::Failed;
        }
        answers.push_back(answer);
    }
    return Outcome::Done;
}
