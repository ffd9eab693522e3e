// Codes redeemed against the code file and the ledger file beside it.
#include "file_redeemer.h"

#include "code_index.h"
#include "code_lookup.h"
#include "code_verifier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>

namespace
{

// A code file's opening as it ends, with its error said.
Outcome outcomeOf(Outcome result, const QString &codeFile, const QString &reason, QString &error)
{
    // Written on every outcome, so whatever an earlier step left in error is replaced here.
    error = CodeFileReader::failure(codeFile, result, reason);
    return result;
}

} // namespace

FileRedeemer::FileRedeemer(const QString &codeFile, const QString &ledgerFile, Finder finder,
                           const CodeVerifier *shaped)
    : m_codeFile(codeFile), m_ledgerFile(ledgerFile), m_finder(finder), m_shaped(shaped)
{
}

FileRedeemer::~FileRedeemer() = default;

// Tries the update twice: the first try only learns whether a batch holds the file, so that
// waiting() can be told before the long wait begins.
Outcome FileRedeemer::updateIndex(bool telling, QString &error)
{
    // Starts below 0 so that 0 percent is told too; after that a percent is told only when it
    // changes, and the second try goes on from the last one told.
    int lastPercent = -1;
    const auto told = [&](qint64 done, qint64 total) {
        // 50 of 200 done gives 25; a total of 0 counts as 100, which also avoids dividing by zero.
        const int percent = total > 0 ? int(done * 100 / total) : 100;
        if (telling && progress && percent != lastPercent)
            progress(lastPercent = percent);
    };
    Outcome result = m_index->update(0, stop, told);
    if (result == Outcome::Busy) {
        // A batch is writing the file: its codes may be the one typed.
        if (waiting)
            waiting();
        // timeoutMs does not bound this wait: it is meant for the ledger, while a batch may write
        // for long, and stop can still end it.
        result = m_index->update(INT_MAX, stop, told);
    }
    return outcomeOf(result, QDir::toNativeSeparators(m_codeFile), m_index->errorString(), error);
}

QString FileRedeemer::checkLedger() const
{
    const QString shown = QDir::toNativeSeparators(m_ledgerFile);
    // Read as a redemption will: a ledger no record could be read from or
    // appended to is said now.
    LedgerFile ledger(m_ledgerFile, LedgerFile::Mode::Read);
    // Only Failed is a problem here: a ledger that is Busy in another counter's hands can still be
    // used later.
    if (ledger.hold(timeoutMs, stop) == Outcome::Failed)
        return LedgerFile::unusable(shown, ledger.errorString());
    ledger.release();
    const QFileInfo info(m_ledgerFile);
    if (info.exists()) {
        QFile file(m_ledgerFile);
        // Append matters although nothing is written: WriteOnly alone would empty the ledger. The
        // exists() check comes first because opening would create a missing file.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return LedgerFile::unusable(shown, file.errorString());
    } else if (!QFileInfo(info.absolutePath()).isWritable()) {
        return LedgerFile::unusable(
            shown,
            QStringLiteral("无法在%1中创建它").arg(QDir::toNativeSeparators(info.absolutePath())));
    }
    return QString();
}

Outcome FileRedeemer::open(QString &error)
{
    error.clear();
    if (m_finder != Finder::Index) {
        // Whether it can be read now; read afresh at each call.
        std::optional<CodeFileReader> reader;
        return readCodeFile(reader, error);
    }
    // The index stays in place even when the update or the ledger check below fails, so a later
    // serve() brings it up to date and does not come back through open().
    m_index = std::make_unique<CodeIndex>(m_codeFile);
    const Outcome indexed = updateIndex(true, error);
    if (indexed != Outcome::Done)
        return indexed;
    error = checkLedger();
    return error.isEmpty() ? Outcome::Done : Outcome::Failed;
}

Outcome FileRedeemer::readCodeFile(std::optional<CodeFileReader> &reader, QString &error)
{
    // With no index yet, serve() opens everything itself, the ledger check included; reader stays
    // empty in this branch.
    if (m_finder == Finder::Index)
        return m_index ? updateIndex(false, error) : open(error);
    // Opened at each call: batches appended meanwhile count.
    reader.emplace(m_codeFile);
    const Outcome opened = reader->open(timeoutMs, stop);
    return outcomeOf(opened, m_codeFile, reader->errorString(), error);
}

Outcome FileRedeemer::lookUp(const QStringList &typed, std::vector<CodeAnswer> &answers,
                             QString &error)
{
    answers.clear();
    std::optional<CodeFileReader> reader;
    const Outcome read = readCodeFile(reader, error);
    if (read != Outcome::Done)
        return read;
    if (m_finder == Finder::Index) {
        for (const QString &code : typed) {
            answers.emplace_back();
            // False means the index could not answer at all and ends the whole call; a code that
            // was not issued comes back as a verdict in its answer.
            if (!m_index->find(code, answers.back()))
                return outcomeOf(Outcome::Failed, QDir::toNativeSeparators(m_codeFile),
                                 m_index->errorString(), error);
        }
        return Outcome::Done;
    }
    QString reason;
    bool found = false;
    if (m_finder == Finder::Shaped) {
        for (const QString &code : typed)
            answers.push_back(m_shaped->read(code));
        // Each code is first read by its shape alone, then all the answers are checked against the
        // file together.
        found = m_shaped->findIssued(*reader, answers, reason);
    } else {
        found = CodeLookup::find(*reader, typed, answers, reason);
    }
    return found ? Outcome::Done : outcomeOf(Outcome::Failed, m_codeFile, reason, error);
}

// Runs after lookUp() and changes only answers that stand at Issued; all other verdicts pass
// through untouched.
Outcome FileRedeemer::settleAll(std::vector<CodeAnswer> &answers, Action action, QString &error)
{
    std::vector<QByteArray> issued;
    for (const CodeAnswer &answer : answers) {
        if (answer.verdict == Verdict::Issued)
            issued.push_back(answer.code);
    }
    if (issued.empty())
        return Outcome::Done;
    const bool verifying = action == Action::Verify;
    LedgerFile ledger(m_ledgerFile, verifying ? LedgerFile::Mode::Read : LedgerFile::Mode::Write);
    const auto ledgerError = [&] {
        error = verifying ? LedgerFile::unreadable(ledger.name(), ledger.errorString())
                          : LedgerFile::unusable(ledger.name(), ledger.errorString());
    };
    const Outcome held = ledger.hold(timeoutMs, stop);
    if (held != Outcome::Done) {
        // Stopped leaves error empty, which the caller can tell from a failure.
        if (held != Outcome::Stopped)
            ledgerError();
        return held;
    }
    // Whatever comes, the ledger is let go.
    struct Release {
        // Declared only once the ledger is held, and after it, so every return below releases it
        // before it is destroyed.
        LedgerFile &ledger;
        ~Release() { ledger.release(); }
    } release{ledger};
    QHash<QByteArray, LedgerRecord> last;
    if (!ledger.lastRecords(issued, last)) {
        ledgerError();
        return Outcome::Failed;
    }
    // Taken once the ledger is held, so time spent waiting is not counted and all records of one
    // call carry the same time.
    const QString now = LedgerRecord::timeOf(clock());
    std::vector<LedgerRecord> records;
    for (CodeAnswer &answer : answers) {
        if (answer.verdict != Verdict::Issued)
            continue;
        const auto standing = last.constFind(answer.code);
        // A code with no record, or whose last record is Undone, counts as unused and can be
        // redeemed again.
        const bool used =
            standing != last.constEnd() && standing->action == LedgerRecord::Action::Redeemed;
        if (!settle(answer, action, used, used ? standing->time : QString()))
            continue;
        // A code typed twice in one call is decided by the first.
        const bool undo = action == Action::Undo;
        LedgerRecord record{answer.code,
                            undo ? LedgerRecord::Action::Undone : LedgerRecord::Action::Redeemed,
                            now, host, note};
        // Redeeming A, A: the first finds no redemption and is put in last; the second then finds
        // it and becomes Used with the same time, so one record is made. Undoing A, A likewise
        // gives Undone, then NotUsed.
        last.insert(answer.code, record);
        records.push_back(record);
        answer.verdict = undo ? Verdict::Undone : Verdict::Redeemed;
        answer.time = now;
    }
    // All records go in one append, after the verdicts above were already set; these hold only if
    // it succeeds. When verifying, settle() returned false each time and records is empty.
    if (!ledger.append(records)) {
        ledgerError();
        return Outcome::Failed;
    }
    return Outcome::Done;
}

Outcome FileRedeemer::serve(const QStringList &typed, Action action,
                            std::vector<CodeAnswer> &answers, QString &error)
{
    error.clear();
    Outcome outcome = lookUp(typed, answers, error);
    if (outcome == Outcome::Done)
        outcome = settleAll(answers, action, error);
    // Without this, a failed append would hand back codes already marked Redeemed or Undone.
    if (outcome != Outcome::Done)
        answers.clear(); // nothing recorded
    return outcome;
}
