// Codes redeemed at the counter: found in whole batches of the code file, recorded once in the
// ledger.
#include "counter.h"

#include "answer_words.h"
#include "code_file_reader.h"
#include "code_index.h"
#include "code_lookup.h"
#include "code_verifier.h"

// Answers codes typed at the counter in two stages: each is first looked up in the code file, then
// the issued ones are checked against the ledger and recorded there. serve drives both, with
// lookUp choosing the way to search and answerOf and opened turning the finders' results into this
// class's own. Between the stages a verdict of Redeemed means only that the code was issued; serve
// settles it while it holds the ledger. The ledger, the shaped verifier and the index are used
// through what the caller passed in, so they must outlive the counter. answerLine then writes one
// answer as text.
Counter::Counter(const QString &codeFile, Ledger &ledger, const CodeVerifier *shaped,
                 CodeIndex *index)
    : m_codeFile(codeFile), m_ledger(ledger), m_shaped(shaped), m_index(index)
{
}

// Gives one wording to failures of the index and of the plain file reader. Stopped leaves error
// untouched, so a caller must go by the result and not by whether error is empty.
Counter::Result Counter::opened(LockedFile::Result result, const QString &why, QString &error) const
{
    switch (result) {
    case LockedFile::Result::Opened:
        return Result::Done;
    case LockedFile::Result::Busy:
        error = QStringLiteral("无法读取%1：它正被其他程序写入，请稍后重试").arg(m_codeFile);
        return Result::Busy;
    case LockedFile::Result::Stopped:
        return Result::Stopped;
    case LockedFile::Result::Failed:
        break;
    }
    // Both values go into one arg call, so a "%2" within the file's name is not taken for the
    // place of the reason.
    error = QStringLiteral("无法读取%1：%2").arg(m_codeFile, why);
    return Result::Failed;
}

// Gives one answer for each typed code, in the order typed, when it returns Done. On another
// result answers may be empty or hold only the first few.
Counter::Result Counter::lookUp(const QStringList &typed, std::vector<Answer> &answers,
                                QString &error)
{
    answers.clear();
    // A shaped verifier wins over the index: with both given, the file itself is read.
    if (m_index && !m_shaped) {
        // Updated on each call, so that batches appended since the last one are found too.
        const Result updated =
            opened(m_index->update(timeoutMs, stop), m_index->errorString(), error);
        if (updated != Result::Done)
            return updated;
        for (const QString &code : typed) {
            CodeLookup::Found found;
            // Reading a line back can fail even after a good update; passing Failed through opened
            // gives it the same message.
            if (!m_index->find(code, found))
                return opened(LockedFile::Result::Failed, m_index->errorString(), error);
            answers.push_back(answerOf(found));
        }
        return Result::Done;
    }
    CodeFileReader file(m_codeFile);
    const Result read = opened(file.open(timeoutMs, stop), file.errorString(), error);
    if (read != Result::Done)
        return read;
    QString reason;
    if (m_shaped) {
        std::vector<CodeVerifier::Reading> readings;
        for (const QString &code : typed)
            readings.push_back(m_shaped->read(code));
        // Changes readings in place: those of the right shape stand as NotIssued until their line
        // is met in the file.
        if (!m_shaped->findIssued(file, readings, reason)) {
            error = QStringLiteral("无法读取%1：%2").arg(m_codeFile, reason);
            return Result::Failed;
        }
        for (const CodeVerifier::Reading &reading : readings) {
            using Reads = CodeVerifier::Verdict;
            Answer answer{reading.code, Verdict::NotIssued, QString(), reading.header};
            answer.verdict = reading.verdict == Reads::Issued       ? Verdict::Redeemed
                             : reading.verdict == Reads::WrongCheck ? Verdict::WrongCheck
                             : reading.verdict == Reads::Malformed  ? Verdict::Malformed
                                                                    : Verdict::NotIssued;
            answers.push_back(answer);
        }
        return Result::Done;
    }
    std::vector<CodeLookup::Found> found;
    if (!CodeLookup::find(file, typed, found, reason)) {
        error = QStringLiteral("无法读取%1：%2").arg(m_codeFile, reason);
        return Result::Failed;
    }
    for (const CodeLookup::Found &one : found)
        answers.push_back(answerOf(one));
    return Result::Done;
}

// Issued becomes Redeemed here, the provisional verdict that serve looks for.
Counter::Answer Counter::answerOf(const CodeLookup::Found &found)
{
    Answer answer{found.code, Verdict::NotIssued, QString(), found.header};
    answer.verdict = found.verdict == CodeLookup::Verdict::Issued       ? Verdict::Redeemed
                     : found.verdict == CodeLookup::Verdict::Ambiguous  ? Verdict::Ambiguous
                     : found.verdict == CodeLookup::Verdict::WrongCheck ? Verdict::WrongCheck
                     : found.verdict == CodeLookup::Verdict::Malformed  ? Verdict::Malformed
                                                                        : Verdict::NotIssued;
    return answer;
}

Counter::Result Counter::serve(const QStringList &typed, bool undo, std::vector<Answer> &answers,
                               QString &error)
{
    const auto ledgerError = [&] {
        error =
            QStringLiteral("无法使用核销记录%1：%2").arg(m_ledger.name(), m_ledger.errorString());
    };
    // Found issued first: codes never leave whole batches, so the ledger
    // is held only for its own check and record, and not at all when no
    // code was issued. Redeemed stands for "issued" until the ledger decides.
    const Result found = lookUp(typed, answers, error);
    if (found != Result::Done)
        return found;
    // A code typed twice stands here twice; the loop over answers below tells the two apart.
    std::vector<QByteArray> issued;
    for (const Answer &answer : answers) {
        if (answer.verdict == Verdict::Redeemed)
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
        // Declared only once hold has succeeded, so the returns above release nothing, and those
        // below all do.
        Ledger &ledger;
        ~Release() { ledger.release(); }
    } release{m_ledger};
    QHash<QByteArray, LedgerRecord> last;
    // Read under the same hold as the append below: were the ledger let go in between, two
    // counters could both find a code unused and both redeem it.
    if (!m_ledger.lastRecords(issued, last)) {
        ledgerError();
        return Result::Failed;
    }
    // Taken once, after the wait for the ledger, so all records of one call bear the same time.
    const QString now = clock().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    std::vector<LedgerRecord> records;
    for (Answer &answer : answers) {
        if (answer.verdict != Verdict::Redeemed)
            continue;
        const auto standing = last.constFind(answer.code);
        // Only the last record counts: a code with none, or whose last one is Undone, can be
        // redeemed.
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
        // Makes this record the standing one for the rest of the loop. An unused code typed twice
        // gives Redeemed, then Used with the same time; undoing a used one twice gives Undone,
        // then NotUsed. One record is written either way.
        last.insert(answer.code, record);
        records.push_back(record);
        answer.verdict = undo ? Verdict::Undone : Verdict::Redeemed;
        answer.time = now;
    }
    // The verdicts were set before this write, so answers hold good only when Done is returned.
    if (!m_ledger.append(records)) {
        ledgerError();
        return Result::Failed;
    }
    return Result::Done;
}

// The code, a tab and the verdict's word, then for Redeemed, Used and Undone another tab and the
// time. No line end is added.
QByteArray Counter::answerLine(const Answer &answer)
{
    using namespace answer_words;
    const QByteArray line = answer.code + '\t';
    const QByteArray time = '\t' + answer.time.toUtf8();
    switch (answer.verdict) {
    case Verdict::Redeemed:
        return line + kRedeemed + time;
    case Verdict::Used:
        return line + kUsed + time;
    case Verdict::NotIssued:
        return line + kNotIssued;
    case Verdict::Ambiguous:
        return line + kAmbiguous;
    case Verdict::WrongCheck:
        return line + kWrongCheck;
    case Verdict::Malformed:
        return line + kMalformed;
    case Verdict::Undone:
        return line + kUndone + time;
    case Verdict::NotUsed:
        return line + kNotUsed;
    }
    return line;
}
