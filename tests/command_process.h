// The coupon-codes command started as a child process, as scripts start it.
#ifndef COMMAND_PROCESS_H
#define COMMAND_PROCESS_H

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

// COUPON_CODES is the command's path relative to the test's folder, so
// that it holds under Wine too.
inline QString commandPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(COUPON_CODES));
}

struct CommandRun {
    int exitCode = -1;
    QString output; // standard error
};

inline CommandRun runCommand(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(commandPath(), arguments);
    CommandRun run;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return run;
}

#endif
