// The command in a Windows console of its own, as a person meets it: the screen read back, Ctrl+C.
#include "batch_harness.h"
#include "batch_lines.h"
#include "command_line.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTest>

namespace
{

QString besideTests(const char *relativePath)
{
    return QDir::toNativeSeparators(
        QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromUtf8(relativePath)));
}

struct Console {
    int exitCode = -1;
    QStringList screen; // its lines, trailing spaces gone
};

// Runs the command through console-runner, in a console of its own;
// interruptAt: the size of Code.txt at which Ctrl+C is pressed, if any.
Console runInConsole(const QString &folder, const QStringList &arguments, qint64 interruptAt = 0)
{
    QStringList runnerArguments;
    if (interruptAt > 0)
        runnerArguments << QStringLiteral("--interrupt-when") << QStringLiteral("Code.txt")
                        << QString::number(interruptAt);
    QProcess runner;
    runner.setWorkingDirectory(folder);
    runner.start(besideTests(CONSOLE_RUNNER),
                 runnerArguments << besideTests(COUPON_CODES) << arguments);
    Console console;
    if (!runner.waitForFinished(120000))
        return console;
    const QStringList lines =
        QString::fromUtf8(runner.readAllStandardOutput()).split(QLatin1Char('\n'));
    if (lines.isEmpty() || !lines.first().startsWith(QLatin1String("exit=")))
        return console;
    console.exitCode = lines.first().mid(5).toInt();
    console.screen = lines.mid(1);
    while (!console.screen.isEmpty() && console.screen.last().isEmpty())
        console.screen.removeLast();
    return console;
}

} // namespace

class tst_Console : public QObject
{
    Q_OBJECT

private slots:
    void outcomeOnTheScreen();
    void ctrlCStopsWithWholeLines();
};

// The outcome in the console's own characters: Chinese exactly, whatever
// its code page; the progress line cleared before it.
void tst_Console::outcomeOnTheScreen()
{
    BatchHarness harness;
    const Console console = runInConsole(harness.folder(), sectionArguments(4, 16, 1000));
    QCOMPARE(console.exitCode, int(kExitSuccess));
    QVERIFY2(!console.screen.isEmpty(), "nothing on the screen");
    QCOMPARE(console.screen.last().trimmed(), QStringLiteral("生成成功"));
    QCOMPARE(codeLines(harness.fileBytes()).size(), 1000);

    // The answers of codes typed back, on standard output, read right too.
    const QString code = QString::fromLatin1(codeLines(harness.fileBytes()).first());
    const Console verified = runInConsole(
        harness.folder(), {QStringLiteral("--section=4"), QStringLiteral("--length=16"),
                           QStringLiteral("--verify"), code, QStringLiteral("NOPE")});
    QCOMPARE(verified.exitCode, int(kExitNotIssued));
    QVERIFY2(verified.screen.size() >= 2, qPrintable(verified.screen.join(QLatin1Char('|'))));
    const QString issued = verified.screen[verified.screen.size() - 2];
    QVERIFY2(issued.startsWith(code) && issued.contains(QStringLiteral("已发放")),
             qPrintable(verified.screen.join(QLatin1Char('|'))));
    QVERIFY2(verified.screen.last().contains(QStringLiteral("格式不对")),
             qPrintable(verified.screen.join(QLatin1Char('|'))));
}

// Ctrl+C in the console stops a long batch: exit 4, its count on the
// screen, and that many whole, distinct lines in the file.
void tst_Console::ctrlCStopsWithWholeLines()
{
    BatchHarness harness;
    const Console console =
        runInConsole(harness.folder(), sectionArguments(4, 16, 100000000), 2000000);
    QCOMPARE(console.exitCode, int(kExitStopped));
    verifyStoppedBatch(console.screen.value(console.screen.size() - 1).trimmed(),
                       harness.fileBytes(), 100000000);
}

QTEST_MAIN(tst_Console)
#include "tst_console.moc"
