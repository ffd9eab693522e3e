// The coupon-codes command started as a child process, as scripts start it.
#ifndef COMMAND_PROCESS_H
#define COMMAND_PROCESS_H

#include "open_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

// COUPON_CODES is the command's path relative to the test's folder, so
// that it holds under Wine too.
inline QString commandPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(COUPON_CODES));
}

// Starts the command in folder; with a limit (such as "--fsize=100000"),
// under prlimit, so that the limit holds for that child alone.
inline void startCommand(QProcess &process, const QString &folder, const QStringList &arguments,
                         const QString &limit = QString())
{
    process.setWorkingDirectory(folder);
    if (limit.isEmpty())
        process.start(commandPath(), arguments);
    else
        process.start(QStringLiteral("prlimit"),
                      QStringList{limit, QStringLiteral("--"), commandPath()} + arguments);
}

// What the command did, run to its end.
struct CommandRun {
    int exitCode = -1; // -1 when it did not end by itself
    QString output;    // standard error, trimmed: the outcome and the messages
    QString answers;   // standard output: codes, answers
    qint64 elapsedMs = 0;
};

// Runs the command in folder to its end, input on its standard input
// (closed after it), under limit when given (as startCommand).
inline CommandRun runCommand(const QString &folder, const QStringList &arguments,
                             const QByteArray &input = QByteArray(),
                             const QString &limit = QString())
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    startCommand(process, folder, arguments, limit);
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    CommandRun run;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAllStandardError()).trimmed();
    run.answers = QString::fromUtf8(process.readAllStandardOutput());
    run.elapsedMs = timer.elapsed();
    return run;
}

// Commands started one right after another, before any has finished, as
// racing tills or redeemers are, meanwhile (when set) done once all have
// started: each one's standard output then standard error, in order;
// nothing when one did not end within two minutes.
inline QStringList startedTogether(const QString &folder, const QList<QStringList> &arguments,
                                   const std::function<void()> &meanwhile = {})
{
    std::vector<std::unique_ptr<QProcess>> racers;
    for (const QStringList &own : arguments) {
        racers.push_back(std::make_unique<QProcess>());
        startCommand(*racers.back(), folder, own);
    }
    if (meanwhile)
        meanwhile();
    QStringList outputs;
    for (const std::unique_ptr<QProcess> &racer : racers) {
        if (!racer->waitForFinished(120000))
            return QStringList();
        outputs << QString::fromUtf8(racer->readAllStandardOutput() +
                                     racer->readAllStandardError());
    }
    return outputs;
}

#ifdef Q_OS_UNIX
// A child with one of its standard streams (target, such as STDOUT_FILENO)
// on a descriptor the test holds: a pipe's end, a terminal.
class RedirectedProcess : public QProcess
{
public:
    RedirectedProcess(int handle, int target) : m_handle(handle), m_target(target) {}

protected:
    void setupChildProcess() override { ::dup2(m_handle, m_target); }

private:
    int m_handle;
    int m_target;
};
#endif

#endif
