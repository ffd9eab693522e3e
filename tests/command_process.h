// The coupon-codes command started as a child process, as scripts start it.
#ifndef COMMAND_PROCESS_H
#define COMMAND_PROCESS_H

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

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

struct CommandRun {
    int exitCode = -1;
    QString output; // standard error
};

inline CommandRun runCommand(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    startCommand(process, folder, arguments);
    CommandRun run;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return run;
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
