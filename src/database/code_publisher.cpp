// The code file's whole batches, and its ledger's records, put into the ledger's database, once.
#include "code_publisher.h"

#include "answer_words.h"
#include "batch_forms.h"
#include "code_file_reader.h"
#include "code_lookup.h"
#include "ledger_file.h"
#include "ledger_schema.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <vector>

namespace
{

// Rows are handed to the server a piece of this size at a time: memory
// stays small whatever the file's size.
constexpr int kCopyPiece = 1 << 20;
// Longer lines cannot be typed back (the command takes 4096 bytes a code).
constexpr std::size_t kLongestLine = std::size_t(1) << 16;

// A field of COPY's text format: its one escape doubled.
void appendField(QByteArray &rows, std::string_view text)
{
    for (const char c : text) {
        if (c == '\\')
            rows += '\\';
        rows += c;
    }
}

// Whether a line could be typed back at all: printable ASCII.
bool typable(std::string_view line)
{
    // A space passes, a tab or line end does not, so a line let through here cannot break COPY's
    // columns or rows.
    for (const char c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            return false;
    }
    return !line.empty();
}

} // namespace

CodePublisher::CodePublisher(DatabaseConnection &database, const QString &codeFile,
                             const QString &ledgerFile)
    : m_database(database), m_codeFile(codeFile), m_ledgerFile(ledgerFile)
{
}

// Reads the file once, sending rows as they come and gathering its batches on the side, which are
// inserted after the copy has ended. On failure, an empty error means the connection holds the
// reason, and publish() words it from there.
bool CodePublisher::copyCodes(Published &published, QString &error, bool direct)
{
    CodeFileReader file(m_codeFile);
    file.readInHalves(CodeFileReader::Halves::Never); // every line is wanted: one pass
    const Outcome opened = file.open(lockTimeoutMs, stop);
    if (opened != Outcome::Done) {
        error = CodeFileReader::failure(m_codeFile, opened, file.errorString());
        return false;
    }
    // The batches already there, by their header and first code.
    std::vector<DatabaseConnection::Row> rows;
    // The key is joined just as the line callback below joins it, header, newline, first code, so
    // that both sides compare byte for byte.
    if (!m_database.run("SELECT header || E'\\n' || first_code FROM coupon.batches", {}, &rows,
                        waits()))
        return false;
    QSet<QByteArray> known;
    for (const DatabaseConnection::Row &row : rows)
        known.insert(row.front());
    rows.clear();

    std::vector<Batch> batches;
    // Straight into the table, as the server's own bulk load; or, where a
    // code stands there already, through a table of this transaction's
    // that adds only the new ones.
    if (direct
            ? !m_database.beginCopy("COPY coupon.codes (code, loose, header) FROM STDIN", waits())
            : !m_database.run("CREATE TEMP TABLE publishing (code text, loose text, "
                              "header text) ON COMMIT DROP",
                              {}, nullptr, waits()) ||
                  !m_database.beginCopy("COPY publishing FROM STDIN", waits()))
        return false;
    std::int64_t sentCodes = 0;
    QByteArray piece;
    piece.reserve(kCopyPiece + int(kLongestLine) * 3);
    std::int64_t bytesRead = 0, nextReport = 0;
    bool sent = true;
    const bool read = file.forEachLine(
        kLongestLine, [](std::string_view) { return true; },
        [&](std::string_view line, const QByteArray &header) {
            // The one added stands for the line end, which the line handed over lacks, so the
            // count keeps pace with the file's size.
            bytesRead += std::int64_t(line.size()) + 1;
            Batch &batch = batches.back();
            // The header is null until the batch's first line arrives here. The callback further
            // down must have opened the batch and set its first code by then, since the key needs
            // both.
            if (batch.header.isNull()) {
                batch.header = header;
                batch.known = known.contains(header + '\n' + batch.first);
            }
            // After a failed copy the remaining lines are passed over. Lines of a known batch, or
            // ones that cannot be typed, are neither sent nor counted.
            if (!sent || batch.known || !typable(line))
                return;
            // Counts what the batch holds in the file, so it includes codes that the slower way
            // finds in the table already.
            ++batch.codes;
            ++sentCodes;
            appendField(piece, line);
            piece += '\t';
            const QByteArray loose = CodeLookup::loose(line);
            appendField(piece, std::string_view(loose.constData(), std::size_t(loose.size())));
            piece += '\t';
            piece += header;
            piece += '\n';
            if (piece.size() >= kCopyPiece) {
                sent = m_database.copy(piece, waits());
                piece.clear();
                // The first full piece reports at once, as nextReport starts at 0. After that at
                // least 8 MiB more must be read: a report at 3 MiB is followed by one at 11 MiB or
                // later.
                if (progress && bytesRead >= nextReport) {
                    progress(ProgressStage::Reading, bytesRead, file.size());
                    nextReport = bytesRead + (std::int64_t(8) << 20);
                }
            }
        },
        BatchForms::kSample,
        [&](std::string_view line, std::size_t number) {
            if (number == 1) {
                batches.emplace_back();
                batches.back().first = QByteArray(line.data(), int(line.size()));
                batches.back().sample = batches.back().first;
            } else {
                batches.back().sample += '\n';
                batches.back().sample += QByteArray(line.data(), int(line.size()));
            }
        });
    // Checked before read, because a failed copy is the database's error and must not be told as
    // the file's.
    if (!sent)
        return false;
    if (!read) {
        error = CodeFileReader::failure(m_codeFile, Outcome::Failed, file.errorString());
        return false;
    }
    // The last rows, fewer than fill a piece.
    if (!piece.isEmpty() && !m_database.copy(piece, waits()))
        return false;
    if (!m_database.endCopy(waits()))
        return false;
    // The direct copy fails as a whole on a code already there, so having come this far each row
    // sent was new.
    if (direct)
        published.codes = sentCodes;
    else if (!addNewCodes(published))
        return false;
    if (!addBatches(batches, published))
        return false;
    if (progress)
        progress(ProgressStage::Reading, file.size(), file.size());
    return true;
}

// Moves the rows from the temporary table to the real one. RETURNING yields a row only for an
// insert that took place, so with three codes copied and one of them there already, the count is
// 2. A code twice in the file is likewise added once.
bool CodePublisher::addNewCodes(Published &published)
{
    std::vector<DatabaseConnection::Row> rows;
    if (!m_database.run("WITH added AS (INSERT INTO coupon.codes (code, loose, header) "
                        "SELECT code, loose, header FROM publishing "
                        "ON CONFLICT (code) DO NOTHING RETURNING 1) SELECT count(*) FROM added",
                        {}, &rows, waits()))
        return false;
    published.codes = rows.empty() ? 0 : rows.front().front().toLongLong();
    return true;
}

bool CodePublisher::addBatches(const std::vector<Batch> &batches, Published &published)
{
    for (const Batch &batch : batches) {
        // Without a header no line of the batch was handed over, so there is nothing to record.
        if (batch.known || batch.header.isNull())
            continue;
        if (!m_database.run(
                "INSERT INTO coupon.batches (header, first_code, codes, sample) "
                "VALUES ($1, $2, $3, $4) ON CONFLICT DO NOTHING",
                {batch.header, batch.first, QByteArray::number(qint64(batch.codes)), batch.sample},
                nullptr, waits()))
            return false;
        ++published.batches;
    }
    return true;
}

// Copies the ledger file's records into a temporary table, then inserts those the database lacks.
// It runs in the transaction publish() opened, which the table's ON COMMIT DROP relies on.
bool CodePublisher::copyRecords(Published &published, QString &error)
{
    LedgerFile ledger(m_ledgerFile, LedgerFile::Mode::Read);
    switch (ledger.hold(lockTimeoutMs, stop)) {
    case Outcome::Done:
        break;
    // No error text is set: publish() sees the stop itself and answers Stopped.
    case Outcome::Stopped:
        return false;
    case Outcome::Busy:
    case Outcome::Failed:
        error = LedgerFile::unreadable(m_ledgerFile, ledger.errorString());
        return false;
    }
    if (!m_database.run("CREATE TEMP TABLE publishing_records (code text, seq integer, "
                        "action text, time text, host text, note text) ON COMMIT DROP",
                        {}, nullptr, waits()) ||
        !m_database.beginCopy("COPY publishing_records FROM STDIN", waits()))
        return false;
    // Each code's records numbered in the file's order, as the database
    // numbers them: the same record is the same row however often it comes.
    QHash<QByteArray, int> numbers;
    QByteArray piece;
    bool sent = true;
    const bool read = ledger.forEachRecord([&](LedgerRecord &&record) {
        if (!sent)
            return;
        const auto field = [&piece](const QByteArray &text) {
            appendField(piece, std::string_view(text.constData(), std::size_t(text.size())));
            piece += '\t';
        };
        field(record.code);
        // A code not met before starts at 0 and is raised before use, so its records get 1, 2, 3
        // in the file's order.
        field(QByteArray::number(++numbers[record.code]));
        field(record.action == LedgerRecord::Action::Redeemed ? QByteArray(answer_words::kRedeemed)
                                                              : QByteArray(answer_words::kUndone));
        field(record.time.toUtf8());
        field(record.host.toUtf8());
        field(record.note.toUtf8());
        // Each field leaves a tab behind it; the one after the note, the last column, becomes the
        // row's end.
        piece[piece.size() - 1] = '\n';
        if (piece.size() >= kCopyPiece) {
            sent = m_database.copy(piece, waits());
            piece.clear();
        }
    });
    // What is left to send is in memory, so the file is let go before the wait for the server.
    ledger.release();
    if (!sent)
        return false;
    if (!read) {
        error = LedgerFile::unreadable(m_ledgerFile, ledger.errorString());
        return false;
    }
    // The copy must be ended even when there were no records and nothing was sent.
    if ((!piece.isEmpty() && !m_database.copy(piece, waits())) || !m_database.endCopy(waits()))
        return false;
    std::vector<DatabaseConnection::Row> rows;
    // The request id is computed from the code, its number, the action and the time, so publishing
    // the same record again gives the same id and the insert passes over it. Host and note take no
    // part: a change in those alone adds no row.
    if (!m_database.run(
            "WITH added AS (INSERT INTO coupon.records "
            "(code, seq, action, time, host, note, request) "
            "SELECT code, seq, action, time, host, note, "
            "md5('ledger file/' || code || '/' || seq || '/' || action || '/' || time)::uuid "
            "FROM publishing_records ORDER BY code, seq "
            "ON CONFLICT (request) DO NOTHING RETURNING 1) SELECT count(*) FROM added",
            {}, &rows, waits())) {
        // A repeated request id was passed over above, so a unique violation here comes from
        // another constraint: a different record stands in this one's place.
        if (m_database.sqlState() == sql_state::kUniqueViolation)
            error = QStringLiteral("核销记录%1与数据库中已有的核销记录冲突：%2")
                        .arg(m_ledgerFile, m_database.errorString());
        return false;
    }
    published.records = rows.empty() ? 0 : rows.front().front().toLongLong();
    return true;
}

// Takes the publishing lock, copies the codes, then the records, and commits. The counts are set
// back to zero when any of this fails, since nothing of it was kept.
Outcome CodePublisher::publish(Published &published, QString &error)
{
    published = Published();
    error.clear();
    // To be called right after the step that failed, as it reads the connection's last failure. A
    // stop outranks any error, and a text already set by a step is kept.
    const auto failed = [&] {
        if (m_database.failure() == DatabaseConnection::Failure::Stopped || stopRequested(stop))
            return Outcome::Stopped;
        if (error.isEmpty())
            error = m_database.failure() == DatabaseConnection::Failure::Connect
                        ? DatabaseConnection::unreachable(m_database.errorString())
                        : QStringLiteral("无法发布到核销数据库：%1").arg(m_database.errorString());
        // Rolled back only after the message is made, because another statement may replace the
        // connection's error. This also gives up the publishing lock.
        if (m_database.isOpen())
            m_database.run("ROLLBACK", {}, nullptr, waits());
        return Outcome::Failed;
    };
    if (!m_database.isOpen() && !m_database.open(stop))
        return failed();
    if (!ledger_schema::check(m_database, error, waits()))
        return failed();
    // One publisher at a time; all of it or nothing. Another holder of the
    // publishing lock (another publisher, or any session that took it) is
    // waited for as long as --wait says, then said.
    const QByteArray bounded =
        "SET LOCAL lock_timeout = " + QByteArray::number(std::max(lockTimeoutMs, 1)) + ";";
    // SET LOCAL holds only within a transaction, so BEGIN comes first. The timeout is at least 1
    // ms because PostgreSQL takes 0 as no limit, which would turn the shortest wait into an
    // endless one.
    if (!m_database.run("BEGIN", {}, nullptr, waits()) ||
        !m_database.run(bounded.constData(), {}, nullptr, waits()))
        return failed();
    // The lock belongs to the transaction: COMMIT or ROLLBACK releases it, and no unlock is
    // needed.
    if (!m_database.run("SELECT pg_advisory_xact_lock(hashtext('coupon.publish'))", {}, nullptr,
                        waits())) {
        if (m_database.sqlState() == sql_state::kLockNotAvailable)
            error = QStringLiteral("另一个程序正在发布到核销数据库（占着发布锁），请稍后再试");
        return failed();
    }
    // The limit was for the publishing lock alone; later statements wait for locks until done or
    // stopped. The savepoint is needed because an error makes PostgreSQL refuse further statements
    // until a rollback. Set after the lock was taken, it lets the codes be tried again without
    // losing the lock.
    if (!m_database.run("SET LOCAL lock_timeout = 0", {}, nullptr, waits()) ||
        !m_database.run("SAVEPOINT codes", {}, nullptr, waits()))
        return failed();
    if (!copyCodes(published, error, true)) {
        // A code there already (or twice in the file): the slower way.
        if (m_database.sqlState() != sql_state::kUniqueViolation ||
            !m_database.run("ROLLBACK TO SAVEPOINT codes", {}, nullptr, waits())) {
            published = Published();
            return failed();
        }
        // Drops the counts of the first try before the file is read again from its start.
        published = Published();
        if (!copyCodes(published, error, false)) {
            published = Published();
            return failed();
        }
    }
    // Codes and records become visible to others together, at this COMMIT.
    if (!copyRecords(published, error) || !m_database.run("COMMIT", {}, nullptr, waits())) {
        published = Published();
        return failed();
    }
    return Outcome::Done;
}
