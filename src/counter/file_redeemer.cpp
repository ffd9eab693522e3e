// Codes redeemed at the counter: found in whole batches of the code file, recorded once in the
// ledger.
#include "counter.h"

#include "code_file_reader.h"
#include "code_index.h"
#include "code_lookup.h"
#include "code_verifier.h"

Counter::Counter(const QString &codeFile, Ledger &ledger, const CodeVerifier *shaped,
                 CodeIndex *index)
    : m_codeFile(codeFile), m_ledger(ledger), m_shaped(shaped), m_index(index)
{
}

Counter::Result Counter::opened(LockedFile::Result result, const QString &reason,
                                QString &error) const
{
    error = CodeFileReader::failure(m_codeFile, result, reason);
    switch (result) {
    case LockedFile::Result::Opened:
        return Result::Done;
    case LockedFile::Result::Busy:
        return Result::Busy;
    case LockedFile::Result::Stopped:
        return Result::Stopped;
    case LockedFile::Result::Failed:
        break;
    }
    return Result::Failed;
}

Counter::Result Counter::lookUp(const QStringList &typed, std::vector<CodeAnswer> &answers,
                                QString &error)
{
    answers.clear();
    if (m_index && !m_shaped) {
        for (const QString &code : typed) {
            answers.emplace_back();
            if (!m_index->find(code, answers.back()))
                return opened(LockedFile::Result::Failed, m_index->errorString(), error);
        }
        return Result::Done;
    }
    CodeFileReader file(m_codeFile);
    const Result read = opened(file.open(timeoutMs, stop), file.errorString(), error);
    if (read != Result::Done)
        return read;
    QString reason;
    bool found = false;
    if (m_shaped) {
        for (const QString &code : typed)
            answers.push_back(m_shaped->read(code));
        found = m_shaped->findIssued(file, answers, reason);
    } else {
        found = CodeLookup::find(file, typed, answers, reason);
    }
    return found ? Result::Done : opened(LockedFile::Result::Failed, reason, error);
}

Counter::Result Counter::serve(const QStringList &typed, Action action,
                               std::vector<CodeAnswer> &answers, QString &error)
{
    const bool undo = action == Action::Undo;
    const auto ledgerError = [&] {
        error =
            QStringLiteral("无法使用核销记录%1：%2").arg(m_ledger.name(), m_ledger.errorString());
    };
    // Found issued first: codes never leave whole batches, so the ledger
    // is held only for its own check and record, and not at all when no
    // code was issued.
    const Result found = lookUp(typed, answers, error);
    if (found != Result::Done)
        return found;
    std::vector<QByteArray> issued;
    for (const CodeAnswer &answer : answers) {
        if (answer.verdict == Verdict::Issued)
            issued.push_back(answer.code);
    }
    if (issued.empty())
        return Result::Done;
    switch (m_ledger.hold(timeoutMs, stop)) {
    case Ledger::Result::Done:
        break;
    case Ledger::Result::Busy:
        ledgerError();
        return Result::Busy;
    case Ledger::Result::Stopped:
        return Result::Stopped;
    case Ledger::Result::Failed:
        ledgerError();
        return Result::Failed;
    }
    // Whatever comes, the ledger is let go.
    struct Release {
        Ledger &ledger;
        ~Release() { ledger.release(); }
    } release{m_ledger};
    QHash<QByteArray, LedgerRecord> last;
    if (!m_ledger.lastRecords(issued, last)) {
        ledgerError();
        return Result::Failed;
    }
    const QString now = clock().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    std::vector<LedgerRecord> records;
    for (CodeAnswer &answer : answers) {
        if (answer.verdict != Verdict::Issued)
            continue;
        const auto standing = last.constFind(answer.code);
        const bool used =
            standing != last.constEnd() && standing->action == LedgerRecord::Action::Redeemed;
        if (undo && !used) {
            answer.verdict = Verdict::NotUsed;
            continue;
        }
        if (!undo && used) {
            answer.verdict = Verdict::Used;
            answer.time = standing->time;
            continue;
        }
        // A code typed twice in one call is decided by the first.
        LedgerRecord record{answer.code,
                            undo ? LedgerRecord::Action::Undone : LedgerRecord::Action::Redeemed,
                            now, host, note};
        last.insert(answer.code, record);
        records.push_back(record);
        answer.verdict = undo ? Verdict::Undone : Verdict::Redeemed;
        answer.time = now;
    }
    if (!m_ledger.append(records)) {
        ledgerError();
        return Result::Failed;
    }
    return Result::Done;
}
