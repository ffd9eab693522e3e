// The command's start: one batch from the command line, its outcome on standard error.
#include "alphabets.h"
#include "answer_words.h"
#include "code_file.h"
#include "code_file_reader.h"
#include "code_verifier.h"
#include "command_line.h"
#include "console_progress.h"
#include "counter.h"
#include "ledger_file.h"
#include "outcome_message.h"
#include "platform.h"
#include "random_source.h"
#include "saturating.h"
#include "typed_codes.h"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>

#include <algorithm>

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

// The answers' line for one typed code; used, when it was redeemed.
QByteArray answerLine(const CodeVerifier::Reading &reading, const LedgerRecord *used)
{
    using Verdict = CodeVerifier::Verdict;
    using namespace answer_words;
    QByteArray line = reading.code + '\t';
    switch (reading.verdict) {
    case Verdict::Issued:
        if (used)
            line += kUsed + ('\t' + used->time.toUtf8()) + '\t' + reading.header;
        else
            line += kIssued + ('\t' + reading.header);
        break;
    case Verdict::NotIssued:
        line += kNotIssued;
        break;
    case Verdict::WrongCheck:
        line += kWrongCheck;
        break;
    case Verdict::Malformed:
        line += kMalformed;
        break;
    }
    return line + '\n';
}

// Writes answers to standard output; the exit status when that ends the
// command: kExitFailure when they could not be written, or the status so
// far (passed in) when the reader left.
std::optional<int> writeAnswers(const QByteArray &answers, int statusSoFar)
{
    // As text: Chinese verdicts read right in a Windows console too.
    QString reason;
    switch (platform::writeText(platform::Stream::Output, QString::fromUtf8(answers), &reason)) {
    case platform::Written::All:
        return std::nullopt;
    case platform::Written::ReaderGone:
        // Nobody reads on: nothing more is told, and nothing untrue.
        return statusSoFar;
    case platform::Written::Failed:
        break;
    }
    sayError(QStringLiteral("无法写出结果：%1").arg(reason));
    return kExitFailure;
}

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

// Redeems the codes (the arguments, or standard input's lines), or undoes
// their redemption, a chunk at a time; a line each on standard output once
// the chunk's records stand in the ledger. Returns the exit status.
int redeemCodes(const CommandLine &command, bool undo)
{
    std::optional<CodeVerifier> shaped;
    if (command.shaped)
        shaped.emplace(shapeOf(command.request), command.request.prefix, command.request.suffix,
                       command.request.checkSymbol);
    LedgerFile ledger(command.ledgerName, LedgerFile::Mode::Write);
    Counter counter(command.fileName, ledger, shaped ? &*shaped : nullptr);
    counter.timeoutMs = command.lockTimeoutMs;
    counter.stop = &stopAsked;
    counter.host = QSysInfo::machineHostName();
    counter.note = command.note;
    const QString verb = undo ? QStringLiteral("撤销核销") : QStringLiteral("核销");
    TypedCodes typed(command.codes, 4096, &stopAsked);
    int status = kExitSuccess;
    for (QStringList chunk; !(chunk = typed.next(kTypedChunk)).isEmpty();) {
        // A stop asked while the chunk was read serves none of it.
        if (stopAsked.requested())
            return kExitStopped;
        std::vector<Counter::Answer> answers;
        QString error;
        switch (counter.serve(chunk, undo, answers, error)) {
        case Counter::Result::Done:
            break;
        case Counter::Result::Stopped:
            return kExitStopped;
        case Counter::Result::Busy:
        case Counter::Result::Failed:
            sayError(error);
            return kExitFailure;
        }
        QByteArray lines;
        QByteArray recorded; // the answers of the codes this chunk recorded
        for (const Counter::Answer &answer : answers) {
            lines += Counter::answerLine(answer) + '\n';
            using Verdict = Counter::Verdict;
            const bool done = answer.verdict == (undo ? Verdict::Undone : Verdict::Redeemed);
            if (done)
                recorded += Counter::answerLine(answer) + '\n';
            status = worse(status, done                              ? kExitSuccess
                                   : answer.verdict == Verdict::Used ? kExitUsed
                                                                     : kExitNotIssued);
        }
        QString reason;
        switch (platform::writeText(platform::Stream::Output, QString::fromUtf8(lines), &reason)) {
        case platform::Written::All:
            break;
        case platform::Written::ReaderGone:
            reason = QStringLiteral("读取结果的程序已退出");
            [[fallthrough]];
        case platform::Written::Failed:
            // The records stand: whoever reads the messages must learn
            // which codes are now used (or free again), or the shop loses
            // track of them. With standard error closed too, the status
            // alone says it.
            sayError(
                recorded.isEmpty()
                    ? QStringLiteral("无法写出结果：%1；本批没有优惠码被%2").arg(reason, verb)
                    : QStringLiteral("无法写出结果：%1；但以下优惠码已%2，并已记入%3：\n%4")
                          .arg(reason, verb, ledger.name(), QString::fromUtf8(recorded).trimmed()));
            return kExitFailure;
        }
        if (stopAsked.requested())
            return kExitStopped;
    }
    if (typed.stopped())
        return kExitStopped;
    return typedOutcome(typed, status, QStringLiteral("核销"));
}

// Tells, a line each on standard output, whether the codes (the arguments,
// or standard input's lines) were issued, and used, a chunk of them after
// each pass over what whole batches wrote to the file; returns the exit
// status.
int verifyCodes(const CommandLine &command)
{
    const CodeShape shape = shapeOf(command.request);
    const CodeVerifier verifier(shape, command.request.prefix, command.request.suffix,
                                command.request.checkSymbol);
    CodeFileReader file(command.fileName);
    switch (file.open(command.lockTimeoutMs, &stopAsked)) {
    case CodeFileReader::Result::Opened:
        break;
    case CodeFileReader::Result::Busy:
        sayError(
            QStringLiteral("无法读取%1：它正被其他程序写入，请稍后重试").arg(command.fileName));
        return kExitFailure;
    case CodeFileReader::Result::Stopped:
        return kExitStopped;
    case CodeFileReader::Result::Failed:
        sayError(QStringLiteral("无法读取%1：%2").arg(command.fileName, file.errorString()));
        return kExitFailure;
    }

    // However a code is typed, spaces and all, a line far longer than one
    // is none.
    const std::size_t longest =
        std::size_t(std::min<std::int64_t>(
            saturatingMultiply(saturatingAdd(shape.lineLength(), command.request.prefix.size() +
                                                                     command.request.suffix.size()),
                               3),
            std::int64_t(1) << 30)) +
        4096;
    TypedCodes typed(command.codes, longest, &stopAsked);
    LedgerFile ledger(command.ledgerName, LedgerFile::Mode::Read);
    int status = kExitSuccess;
    for (QStringList chunk; !(chunk = typed.next(kTypedChunk)).isEmpty();) {
        if (stopAsked.requested())
            return kExitStopped;
        std::vector<CodeVerifier::Reading> readings;
        readings.reserve(std::size_t(chunk.size()));
        for (const QString &code : chunk)
            readings.push_back(verifier.read(code));
        chunk.clear();
        QString error;
        if (!verifier.findIssued(file, readings, error)) {
            sayError(QStringLiteral("无法读取%1：%2").arg(command.fileName, error));
            return kExitFailure;
        }
        // Which of the issued codes were used, by the ledger's last word.
        std::vector<QByteArray> issued;
        for (const CodeVerifier::Reading &reading : readings) {
            if (reading.verdict == CodeVerifier::Verdict::Issued)
                issued.push_back(reading.code);
        }
        QHash<QByteArray, LedgerRecord> last;
        if (!issued.empty()) {
            const bool read =
                ledger.hold(command.lockTimeoutMs, &stopAsked) == Ledger::Result::Done &&
                ledger.lastRecords(issued, last);
            ledger.release();
            if (!read) {
                if (stopAsked.requested())
                    return kExitStopped;
                sayError(QStringLiteral("无法读取核销记录%1：%2")
                             .arg(ledger.name(), ledger.errorString()));
                return kExitFailure;
            }
        }
        QByteArray answers;
        for (const CodeVerifier::Reading &reading : readings) {
            const auto record = last.constFind(reading.code);
            const bool used = reading.verdict == CodeVerifier::Verdict::Issued &&
                              record != last.constEnd() &&
                              record->action == LedgerRecord::Action::Redeemed;
            answers += answerLine(reading, used ? &*record : nullptr);
            status = worse(status, reading.verdict != CodeVerifier::Verdict::Issued ? kExitNotIssued
                                   : used                                           ? kExitUsed
                                                                                    : kExitSuccess);
        }
        if (const auto ended = writeAnswers(answers, status))
            return *ended;
        if (stopAsked.requested())
            return kExitStopped;
    }
    if (typed.stopped())
        return kExitStopped;
    return typedOutcome(typed, status, QStringLiteral("核对"));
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
    buildAlphabets();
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
            command.text = QStringLiteral("参数不是本系统编码的文本，无法照原样使用：%1")
                               .arg(QCoreApplication::arguments().value(i));
        }
    }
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
    if (command.action == CommandLine::Action::Verify)
        return verifyCodes(command);
    if (command.action == CommandLine::Action::Redeem ||
        command.action == CommandLine::Action::Unredeem)
        return redeemCodes(command, command.action == CommandLine::Action::Unredeem);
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
    return status;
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
