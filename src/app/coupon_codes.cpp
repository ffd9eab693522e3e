// The command's start: one batch from the command line, its outcome on standard error.
#include "alphabets.h"
#include "code_file.h"
#include "code_publisher.h"
#include "code_verifier.h"
#include "command_line.h"
#include "console_progress.h"
#include "database_connection.h"
#include "database_redeemer.h"
#include "file_redeemer.h"
#include "ledger_file.h"
#include "ledger_schema.h"
#include "outcome_message.h"
#include "platform.h"
#include "random_source.h"
#include "saturating.h"
#include "typed_codes.h"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>

#include <algorithm>
#include <functional>

#include <new>
#include <optional>

namespace
{

StopRequest stopAsked;

void askToStop()
{
    stopAsked.request();
}

// Typed codes handed to one pass over the file at most: a million, of a
// few dozen bytes each, take some tens of megabytes.
constexpr std::size_t kTypedChunk = std::size_t(1) << 18;

void sayError(const QString &text)
{
    platform::write(platform::Stream::Error, text + QLatin1Char('\n'));
}

// However a code is typed to --redeem or --unredeem (a shape-free lookup
// takes any length), a line longer than this is none.
constexpr std::size_t kLongestTyped = 4096;

// The worse of two statuses of answers: a code not issued or mistyped
// before one used before, before all well.
int worse(int status, int other)
{
    for (const int kind : {int(kExitNotIssued), int(kExitUsed)}) {
        if (status == kind || other == kind)
            return kind;
    }
    return kExitSuccess;
}

// The exit status once every typed code is answered: standard input that
// could not be read, or no code given at all (to be verb-ed), outweighs
// the answers' status.
int typedOutcome(const TypedCodes &typed, int status, const QString &verb)
{
    if (typed.failed()) {
        sayError(QStringLiteral("无法读取标准输入"));
        return kExitFailure;
    }
    if (!typed.anyGiven()) {
        sayError(QStringLiteral("coupon-codes：没有要%1的优惠码：参数中没有，标准输入中也没有")
                     .arg(verb));
        return kExitUsage;
    }
    return status;
}

// How the typed codes of --verify, --redeem or --unredeem are served.
struct Serving {
    QString verb;         // what is done to them, in the messages: 核对, 核销, 撤销核销
    bool withHeader;      // whether an answer names its batch's header (--verify)
    QString recordedInto; // the ledger the answers' records went into; empty for --verify
    // Answers a chunk of typed codes, or ends the command with an exit
    // status (its message said).
    std::function<std::optional<int>(const QStringList &, std::vector<CodeAnswer> &)> answer;
};

// Writes a chunk's answers to standard output; the exit status when that
// ends the command. Answers of --verify that cannot be written are exit 1,
// and a reader that left ends them with the status so far; the records of
// --redeem stand whatever became of their answers, so the message names
// each code recorded, and the status is 1.
std::optional<int> writeAnswers(const Serving &serving, const QByteArray &lines,
                                const QByteArray &recorded, int statusSoFar)
{
    // As text: Chinese verdicts read right in a Windows console too.
    QString reason;
    // By size: a line is never cut at a byte of its own.
    switch (platform::writeText(platform::Stream::Output,
                                QString::fromUtf8(lines.constData(), lines.size()), &reason)) {
    case platform::Written::All:
        return std::nullopt;
    case platform::Written::ReaderGone:
        if (serving.recordedInto.isEmpty())
            return statusSoFar; // nobody reads on: nothing more is told, and nothing untrue
        reason = QStringLiteral("读取结果的程序已退出");
        break;
    case platform::Written::Failed:
        break;
    }
    // With standard error closed too, the status alone says it.
    if (serving.recordedInto.isEmpty())
        sayError(QStringLiteral("无法写出结果：%1").arg(reason));
    else if (recorded.isEmpty())
        sayError(QStringLiteral("无法写出结果：%1；本批没有优惠码被%2").arg(reason, serving.verb));
    else
        sayError(QStringLiteral("无法写出结果：%1；但以下优惠码已%2，并已记入%3：\n%4")
                     .arg(reason, serving.verb, serving.recordedInto,
                          QString::fromUtf8(recorded.constData(), recorded.size()).trimmed()));
    return kExitFailure;
}

// Serves the typed codes (the arguments, or standard input's lines) a
// bounded chunk at a time: each chunk answered, then its lines written to
// standard output, before the next is read. A stop ends it at once, the
// codes answered so far standing. Returns the exit status.
int serveTyped(TypedCodes &typed, const Serving &serving)
{
    int status = kExitSuccess;
    for (QStringList chunk; !(chunk = typed.next(kTypedChunk)).isEmpty();) {
        // A stop asked while the chunk was read serves none of it.
        if (stopAsked.requested())
            return kExitStopped;
        std::vector<CodeAnswer> answers;
        // Ended, the codes answered before still have their lines: their
        // records stand.
        const std::optional<int> ended = serving.answer(chunk, answers);
        chunk.clear();
        QByteArray lines;
        QByteArray recorded; // the answers of the codes this chunk recorded
        for (const CodeAnswer &answer : answers) {
            const QByteArray line = answerLine(answer, serving.withHeader) + '\n';
            lines += line;
            if (answer.verdict == Verdict::Redeemed || answer.verdict == Verdict::Undone)
                recorded += line;
            status = worse(status, exitStatusOf(answer.verdict));
        }
        if (!lines.isEmpty()) {
            if (const auto unwritten = writeAnswers(serving, lines, recorded, status))
                return *unwritten; // its message names what stands recorded
        }
        if (ended)
            return *ended;
        if (stopAsked.requested())
            return kExitStopped;
    }
    if (typed.stopped())
        return kExitStopped;
    return typedOutcome(typed, status, serving.verb);
}

// The redeemer of the command's ledger: the database at its address, or the
// file beside the code file, its codes read by the batch's shape when the
// options give one (always when verifying), else among all the file's codes.
std::unique_ptr<Redeemer> redeemerFor(const CommandLine &command,
                                      std::optional<CodeVerifier> &shaped)
{
    if (command.database)
        return std::make_unique<DatabaseRedeemer>(command.ledgerName);
    if (!command.shaped)
        return std::make_unique<FileRedeemer>(command.fileName, command.ledgerName,
                                              FileRedeemer::Finder::Pass);
    shaped.emplace(shapeOf(command.request), command.request.prefix, command.request.suffix,
                   command.request.checkSymbol);
    return std::make_unique<FileRedeemer>(command.fileName, command.ledgerName,
                                          FileRedeemer::Finder::Shaped, &*shaped);
}

// However a code is typed, spaces and all, a line far longer than one read
// by the shape is none.
std::size_t longestTyped(const CommandLine &command)
{
    if (command.database || command.action != CommandLine::Action::Verify)
        return kLongestTyped;
    return std::size_t(std::min<std::int64_t>(
               saturatingMultiply(
                   saturatingAdd(shapeOf(command.request).lineLength(),
                                 command.request.prefix.size() + command.request.suffix.size()),
                   3),
               std::int64_t(1) << 30)) +
           kLongestTyped;
}

// Verifies, redeems or undoes the typed codes against the command's
// ledger; a line each on standard output once its record stands.
int serveCodes(const CommandLine &command)
{
    std::optional<CodeVerifier> shaped;
    const std::unique_ptr<Redeemer> redeemer = redeemerFor(command, shaped);
    redeemer->timeoutMs = command.lockTimeoutMs;
    redeemer->stop = &stopAsked;
    redeemer->host = QSysInfo::machineHostName();
    redeemer->note = command.note;
    QString error;
    switch (redeemer->open(error)) {
    case Outcome::Done:
        break;
    case Outcome::Stopped:
        return kExitStopped;
    case Outcome::Busy:
    case Outcome::Failed:
        sayError(error);
        return kExitFailure;
    }
    const Redeemer::Action action =
        command.action == CommandLine::Action::Verify     ? Redeemer::Action::Verify
        : command.action == CommandLine::Action::Unredeem ? Redeemer::Action::Undo
                                                          : Redeemer::Action::Redeem;
    Serving serving;
    serving.verb = action == Redeemer::Action::Verify ? QStringLiteral("核对")
                   : action == Redeemer::Action::Undo ? QStringLiteral("撤销核销")
                                                      : QStringLiteral("核销");
    serving.withHeader = action == Redeemer::Action::Verify;
    if (action != Redeemer::Action::Verify)
        serving.recordedInto = redeemer->name();
    serving.answer = [&](const QStringList &chunk,
                         std::vector<CodeAnswer> &answers) -> std::optional<int> {
        switch (redeemer->serve(chunk, action, answers, error)) {
        case Outcome::Done:
            return std::nullopt;
        case Outcome::Stopped:
            return kExitStopped;
        case Outcome::Busy:
        case Outcome::Failed:
            break;
        }
        sayError(error);
        return kExitFailure;
    };
    TypedCodes typed(command.codes, longestTyped(command), &stopAsked);
    return serveTyped(typed, serving);
}

// Makes the ledger database's tables, and prints what the tills' role is
// to be granted.
int createLedger(const CommandLine &command)
{
    DatabaseConnection database(command.ledgerName);
    if (!database.open(&stopAsked)) {
        if (database.failure() == DatabaseConnection::Failure::Stopped)
            return kExitStopped;
        sayError(DatabaseConnection::unreachable(database.errorString()));
        return kExitFailure;
    }
    const QString shown = DatabaseConnection::shown(command.ledgerName);
    QString error;
    switch (ledger_schema::create(database, error, {&stopAsked, 10})) {
    case ledger_schema::Made::Created:
        sayError(QStringLiteral("已在核销数据库%1中建好核销表（第 %2 版）")
                     .arg(shown)
                     .arg(ledger_schema::kVersion));
        break;
    case ledger_schema::Made::Upgraded:
        sayError(QStringLiteral("已把核销数据库%1中的核销表升级到第 %2 版")
                     .arg(shown)
                     .arg(ledger_schema::kVersion));
        break;
    case ledger_schema::Made::AlreadyThere:
        sayError(QStringLiteral("核销数据库%1中已有核销表（第 %2 版），未改动")
                     .arg(shown)
                     .arg(ledger_schema::kVersion));
        break;
    case ledger_schema::Made::Failed:
        sayError(error.isEmpty() ? QStringLiteral("无法建立核销表：%1").arg(database.errorString())
                                 : error);
        return kExitFailure;
    }
    return platform::write(platform::Stream::Output,
                           ledger_schema::tillsGrants(QStringLiteral("coupon_till")))
               ? kExitSuccess
               : kExitFailure;
}

// Puts the file's whole batches and its ledger's records into the
// database; with progress at a terminal. Returns the exit status, its
// message said; after, when set, is said before a failure's words.
int publishCodes(const CommandLine &command, const QString &after = QString())
{
    DatabaseConnection database(command.ledgerName);
    CodePublisher publisher(database, command.fileName,
                            LedgerFile::besideCodeFile(command.fileName));
    publisher.stop = &stopAsked;
    publisher.lockTimeoutMs = command.lockTimeoutMs;
    std::optional<ConsoleProgress> shown;
    if (platform::isTerminal(platform::Stream::Error)) {
        shown.emplace(command.fileName);
        publisher.progress = [&shown](ProgressStage stage, std::int64_t done, std::int64_t total) {
            shown->report(stage, done, total);
        };
    }
    CodePublisher::Published published;
    QString error;
    const Outcome result = publisher.publish(published, error);
    if (shown)
        shown->clear();
    const QString address = DatabaseConnection::shown(command.ledgerName);
    switch (result) {
    case Outcome::Done:
        sayError(QStringLiteral("已发布到核销数据库%1：新批次 %2 个，新优惠码 %3 个，"
                                "新核销记录 %4 条")
                     .arg(address)
                     .arg(published.batches)
                     .arg(published.codes)
                     .arg(published.records));
        return kExitSuccess;
    case Outcome::Stopped:
        sayError(QStringLiteral("%1发布已取消：核销数据库未改动").arg(after));
        return kExitStopped;
    case Outcome::Busy:
    case Outcome::Failed:
        break;
    }
    sayError(QStringLiteral("%1%2；核销数据库未改动").arg(after, error));
    return kExitFailure;
}

// Runs one batch into the file, its codes copied to standard output with
// --print, its progress on a terminal; its outcome on standard error.
// Returns the exit status.
int makeBatch(const CommandLine &command)
{
    if (command.print && platform::startedClosed(platform::Stream::Output)) {
        sayError(QStringLiteral("coupon-codes：--print 要把优惠码写到标准输出，但它已关闭"));
        return kExitUsage;
    }

    RandomSource::process(); // keyed once, now, from the system's entropy source
    std::optional<ConsoleProgress> shown;
    if (platform::isTerminal(platform::Stream::Error))
        shown.emplace(command.fileName);
    BatchEnvironment environment;
    if (shown) {
        environment.progress = [&shown](ProgressStage stage, std::int64_t done,
                                        std::int64_t total) { shown->report(stage, done, total); };
    }
    environment.stop = &stopAsked;
    environment.lockTimeoutMs = command.lockTimeoutMs;
    QString copyError; // why the copy on standard output is not whole
    if (command.print) {
        // A reader gone away (| head) ends the printing, not the batch.
        environment.handOn = [&copyError](const char *bytes, std::size_t size) {
            return platform::writeBytes(platform::Stream::Output, bytes, size, &copyError) ==
                   platform::Written::All;
        };
    }

    CodeFile file(command.fileName);
    BatchOutcome outcome = runBatch(file, command.request, environment);
    if (copyError.isEmpty())
        copyError = outcome.handOnError;
    int status = exitStatusOf(outcome);
    try {
        if (shown)
            shown->clear();
        QString text = outcomeMessage(outcome, command.fileName).text;
        if (!copyError.isEmpty()) {
            // The codes stand in the file; the script that asked for them
            // did not get them all.
            text += QStringLiteral("；但优惠码未能全部写到标准输出：%1").arg(copyError);
            status = kExitFailure;
        }
        sayError(text);
    } catch (const std::bad_alloc &) {
        // Whatever could not be said, the status tells the outcome.
        if (!copyError.isEmpty())
            status = kExitFailure;
    }
    // The batch stands in the file, whatever becomes of its publishing.
    if (command.database && outcome.written > 0 &&
        (status == kExitSuccess || status == kExitExhausted)) {
        const int published =
            publishCodes(command, QStringLiteral("这批优惠码已在%1中，但").arg(command.fileName));
        if (published == kExitFailure)
            sayError(QStringLiteral("可稍后运行 coupon-codes --publish --file=%1 --ledger=%2 "
                                    "发布它们")
                         .arg(command.fileName, DatabaseConnection::shown(command.ledgerName)));
        if (published != kExitSuccess)
            status = published;
    }
    return status;
}

// Whether what the command writes to its standard streams would go into
// the code file itself, and spoil it: a wrong argument, found before the
// file is touched. Standard error is refused for every use of the file;
// standard output where codes or answers go there.
std::optional<QString> streamIntoTheFile(const CommandLine &command)
{
    const QByteArray file = platform::fileIdentity(command.fileName);
    if (file.isEmpty())
        return std::nullopt;
    if (file == platform::fileIdentity(platform::Stream::Error))
        return QStringLiteral("标准错误就是%1").arg(command.fileName);
    const bool codesOut = command.print || command.action != CommandLine::Action::Run;
    if (codesOut && file == platform::fileIdentity(platform::Stream::Output))
        return QStringLiteral("标准输出就是%1：优惠码会被写进它两次，请把输出重定向到别的文件")
            .arg(command.fileName);
    // Nor may records, answers or messages go into the ledger, the shop's
    // record, or records into the code file.
    if (command.action == CommandLine::Action::Redeem ||
        command.action == CommandLine::Action::Unredeem) {
        if (file == platform::fileIdentity(command.ledgerName))
            return QStringLiteral("--ledger 就是%1").arg(command.fileName);
    }
    const QByteArray ledger = platform::fileIdentity(command.ledgerName);
    if (!ledger.isEmpty() && (ledger == platform::fileIdentity(platform::Stream::Output) ||
                              ledger == platform::fileIdentity(platform::Stream::Error)))
        return QStringLiteral("标准输出或标准错误就是核销记录%1").arg(command.ledgerName);
    return std::nullopt;
}

// Reads the arguments and runs the batch; returns the exit status.
int runCommand(int argc, char *argv[])
{
    // No event loop runs here: without glib's, whose allocations abort the
    // process when memory runs out, a failed allocation is ours to answer.
    qputenv("QT_NO_GLIB", "1");
    // For the arguments as the system gives them (wide ones on Windows).
    QCoreApplication application(argc, argv);
    CommandLine command = readCommandLine(QCoreApplication::arguments());
    // A name that is no text of the system's encoding would be read as
    // another name, and another file written.
    for (int i = 1; i < argc; ++i) {
        if (!platform::argumentReadsBack(argv[i])) {
            command.action = CommandLine::Action::Wrong;
            command.text =
                QStringLiteral("参数不是本系统编码的文本，无法照原样使用：%1")
                    .arg(DatabaseConnection::shownArgument(QCoreApplication::arguments().value(i)));
        }
    }
    // Read: a password given on the command line is no longer shown to
    // whoever lists the processes while a till waits for its input.
    for (int i = 1; i < argc; ++i)
        DatabaseConnection::hideArgument(argv[i]);
    switch (command.action) {
    case CommandLine::Action::Help:
    case CommandLine::Action::Version:
        // A help that could not be written is no success.
        return platform::write(platform::Stream::Output, command.text) ? kExitSuccess
                                                                       : kExitFailure;
    case CommandLine::Action::Nothing:
        platform::write(platform::Stream::Error, command.text + QLatin1Char('\n'));
        return kExitSuccess;
    case CommandLine::Action::Wrong:
        platform::write(platform::Stream::Error,
                        QStringLiteral("coupon-codes：%1\n请用 coupon-codes --help 查看用法。\n")
                            .arg(command.text));
        return kExitUsage;
    case CommandLine::Action::Verify:
    case CommandLine::Action::Redeem:
    case CommandLine::Action::Unredeem:
    case CommandLine::Action::Publish:
    case CommandLine::Action::CreateLedger:
    case CommandLine::Action::Run:
        break;
    }
    if (const auto wrong = streamIntoTheFile(command)) {
        // Its words would go into the file too: said only where they cannot.
        const QByteArray error = platform::fileIdentity(platform::Stream::Error);
        if (error.isEmpty() || (error != platform::fileIdentity(command.fileName) &&
                                error != platform::fileIdentity(command.ledgerName)))
            sayError(QStringLiteral("coupon-codes：%1").arg(*wrong));
        return kExitUsage;
    }
    platform::onStopRequest(askToStop);
    if (command.action == CommandLine::Action::CreateLedger)
        return createLedger(command);
    if (command.action == CommandLine::Action::Publish)
        return publishCodes(command);
    if (command.action == CommandLine::Action::Run)
        return makeBatch(command);
    return serveCodes(command);
}

} // namespace

int main(int argc, char *argv[])
{
    // Before any file is opened, which would otherwise take a closed
    // stream's place and get its messages.
    platform::openStandardStreams();
    platform::failWritesPastSizeLimit();
    try {
        return runCommand(argc, argv);
    } catch (const std::bad_alloc &) {
        // Before the batch (its own failures it answers itself): the file
        // is untouched.
        const BatchOutcome outOfMemory{BatchOutcome::Kind::OutOfMemory, 0, QString()};
        platform::write(platform::Stream::Error,
                        outcomeMessage(outOfMemory).text + QLatin1Char('\n'));
        return exitStatusOf(outOfMemory);
    }
}
