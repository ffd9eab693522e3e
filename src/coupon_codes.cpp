// The command's start: one batch from the command line, its outcome on standard error.
#include "alphabets.h"
#include "code_file.h"
#include "code_verifier.h"
#include "command_line.h"
#include "console_progress.h"
#include "outcome_message.h"
#include "platform.h"
#include "random_source.h"

#include <QCoreApplication>
#include <QFile>

#include <new>
#include <optional>

namespace
{

StopRequest stopAsked;

void askToStop()
{
    stopAsked.request();
}

// Tells, a line each on standard output, whether the codes (the arguments,
// or standard input's lines) were issued; returns the exit status.
int verifyCodes(const CommandLine &command)
{
    const CodeVerifier verifier(*command.shape, command.request.prefix, command.request.suffix,
                                command.request.checkSymbol);
    std::vector<CodeVerifier::Reading> readings;
    if (!command.codes.isEmpty()) {
        for (const QString &typed : command.codes)
            readings.push_back(verifier.read(typed));
    } else {
        QFile input;
        if (input.open(stdin, QIODevice::ReadOnly)) {
            for (QByteArray line; !(line = input.readLine()).isEmpty();) {
                const QString typed = QString::fromLocal8Bit(line).trimmed();
                if (!typed.isEmpty())
                    readings.push_back(verifier.read(typed));
            }
        }
    }
    QString error;
    if (!verifier.findIssued(command.fileName, readings, error)) {
        platform::write(platform::Stream::Error,
                        QStringLiteral("无法读取%1：%2\n").arg(command.fileName, error));
        return kExitFailure;
    }
    using Verdict = CodeVerifier::Verdict;
    QByteArray out;
    bool allIssued = true;
    for (const CodeVerifier::Reading &reading : readings) {
        out += reading.code + '\t';
        switch (reading.verdict) {
        case Verdict::Issued:
            out += QStringLiteral("已发放").toUtf8() + '\t' + reading.header;
            break;
        case Verdict::NotIssued:
            out += QStringLiteral("未发放").toUtf8();
            break;
        case Verdict::WrongCheck:
            out += QStringLiteral("校验符不对").toUtf8();
            break;
        case Verdict::Malformed:
            out += QStringLiteral("格式不对").toUtf8();
            break;
        }
        out += '\n';
        allIssued = allIssued && reading.verdict == Verdict::Issued;
    }
    platform::write(platform::Stream::Output, QString::fromUtf8(out));
    return allIssued ? kExitSuccess : kExitNotIssued;
}

// Reads the arguments and runs the batch; returns the exit status.
int runCommand(int argc, char *argv[])
{
    buildAlphabets();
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
        return verifyCodes(command);
    case CommandLine::Action::Run:
        break;
    }

    RandomSource::process(); // keyed once, now, from the system's entropy source
    platform::onStopRequest(askToStop);
    std::optional<ConsoleProgress> shown;
    if (platform::isTerminal(platform::Stream::Error))
        shown.emplace(command.fileName);
    BatchEnvironment environment;
    if (shown) {
        environment.progress = [&shown](ProgressStage stage, std::int64_t done,
                                        std::int64_t total) { shown->report(stage, done, total); };
    }
    environment.stop = &stopAsked;
    if (command.print) {
        // A reader gone away (| head) ends the printing, not the batch.
        environment.handOn = [](const char *bytes, std::size_t size) {
            return platform::writeBytes(platform::Stream::Output, bytes, size);
        };
    }

    CodeFile file(command.fileName);
    const BatchOutcome outcome = runBatch(file, command.request, environment);
    try {
        if (shown)
            shown->clear();
        platform::write(platform::Stream::Error,
                        outcomeMessage(outcome, command.fileName).text + QLatin1Char('\n'));
    } catch (const std::bad_alloc &) {
        // Whatever could not be said, the status tells the outcome.
    }
    return exitStatusOf(outcome);
}

} // namespace

int main(int argc, char *argv[])
{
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
