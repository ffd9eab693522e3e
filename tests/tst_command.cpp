// The coupon-codes command as a script meets it: its arguments, its shapes of code, its outcomes.
#include "batch_harness.h"
#include "batch_lines.h"
#include "command_line.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

namespace
{

struct CommandRun {
    int exitCode = -1;
    QString output; // standard error
};

QString commandPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(COUPON_CODES));
}

CommandRun runCommand(const QString &folder, const QStringList &arguments)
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

// Every code of length symbols from alphabet, in the layout of groups
// joined by dashes, written out here rather than by the code under test.
QList<QByteArray> allCodes(const QByteArray &alphabet, int groups, int groupLength)
{
    QList<QByteArray> codes{QByteArray()};
    for (int group = 0; group < groups; ++group) {
        for (int i = 0; i < groupLength; ++i) {
            QList<QByteArray> longer;
            for (const QByteArray &code : codes) {
                for (char symbol : alphabet)
                    longer << code + symbol;
            }
            codes = longer;
        }
        if (group + 1 < groups) {
            for (QByteArray &code : codes)
                code += '-';
        }
    }
    return codes;
}

} // namespace

class tst_Command : public QObject
{
    Q_OBJECT

private slots:
    void wrongArguments_data();
    void wrongArguments();
    void freshCodesOfEachShape_data();
    void freshCodesOfEachShape();
    void helpAndVersion();
#ifdef Q_OS_UNIX
    void interruptKeepsWholeCodes();
#endif
};

void tst_Command::wrongArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");       // a part of it
    QTest::addColumn<QByteArray>("fileBefore"); // none when empty

    const auto row = [](const char *name, const QStringList &arguments, const char *message,
                        const QByteArray &before = QByteArray()) {
        QTest::newRow(name) << arguments << QString::fromUtf8(message) << before;
    };
    const QString length = QStringLiteral("--length=8");
    const QString count = QStringLiteral("--count=5");
    const QString four = QStringLiteral("--section=4");
    row("unknown option", {four, length, count, QStringLiteral("--colour")},
        "未知的选项：--colour");
    row("neither section nor alphabet", {length, count}, "--section 或 --alphabet");
    row("both section and alphabet", {four, QStringLiteral("--alphabet=AB"), length, count},
        "--section 或 --alphabet");
    row("section 5", {QStringLiteral("--section=5"), length, count}, "--section");
    row("section 3 without dashes", {QStringLiteral("--section=3"), length, count}, "--dashes");
    row("dashes with section 1",
        {QStringLiteral("--section=1"), QStringLiteral("--dashes=1"), length, count}, "--dashes");
    row("length not a number", {four, QStringLiteral("--length=1.0"), count}, "--length");
    row("count not a number, file kept", {four, length, QStringLiteral("--count=1e3")}, "--count",
        "EARLIER\n");
    row("count missing", {four, length}, "缺少 --count");
    row("value missing", {four, length, QStringLiteral("--count")}, "--count 缺少值");
    row("repeated alphabet symbol", {QStringLiteral("--alphabet=ABCA"), length, count}, "“A”重复");
    row("unprintable alphabet symbol", {QStringLiteral("--alphabet=AB\tC"), length, count},
        "--alphabet");
    row("space in the alphabet", {QStringLiteral("--alphabet=AB C"), length, count}, "--alphabet");
    row("non-ASCII alphabet symbol", {QStringLiteral("--alphabet=ABÄ"), length, count},
        "--alphabet");
    row("one symbol", {QStringLiteral("--alphabet=A"), length, count}, "至少需要 2 个");
    row("one symbol left without look-alikes",
        {QStringLiteral("--alphabet=01IZ"), QStringLiteral("--no-look-alikes"), length, count},
        "只剩 1 个");
    row("prefix with a line end", {four, length, count, QStringLiteral("--prefix=VIP\n")},
        "--prefix");
    row("suffix with a carriage return, file kept",
        {four, length, count, QStringLiteral("--suffix=\r")}, "--suffix", "EARLIER\n");
    row("a stray argument", {four, length, count, QStringLiteral("extra")}, "extra");
}

// A wrong argument is named, the exit status says so, and the file is
// neither created nor changed.
void tst_Command::wrongArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QFETCH(QByteArray, fileBefore);
    BatchHarness harness;
    if (!fileBefore.isEmpty())
        harness.writeFile(fileBefore);
    const CommandRun run = runCommand(harness.folder(), arguments);
    QCOMPARE(run.exitCode, int(kExitUsage));
    QVERIFY2(run.output.contains(message), qPrintable(run.output));
    if (fileBefore.isEmpty())
        QVERIFY(!QFileInfo::exists(QDir(harness.folder()).filePath(QStringLiteral("Code.txt"))));
    else
        QCOMPARE(harness.rawFileBytes(), fileBefore);
}

void tst_Command::freshCodesOfEachShape_data()
{
    QTest::addColumn<QStringList>("arguments"); // without --count
    QTest::addColumn<QByteArray>("alphabet");   // as the test knows it
    QTest::addColumn<int>("groups");
    QTest::addColumn<int>("groupLength");
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<QByteArray>("suffix");

    QTest::newRow("section 2") << QStringList{QStringLiteral("--section=2"),
                                              QStringLiteral("--length=3")}
                               << QByteArray("0123456789") << 1 << 3 << QByteArray()
                               << QByteArray();
    QTest::newRow("section 3, dashes")
        << QStringList{QStringLiteral("--section=3"), QStringLiteral("--length=4"),
                       QStringLiteral("--dashes=1")}
        << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ") << 2 << 2 << QByteArray() << QByteArray();
    QTest::newRow("own alphabet with dashes")
        << QStringList{QStringLiteral("--alphabet=x7#"), QStringLiteral("--length=6"),
                       QStringLiteral("--dashes=2")}
        << QByteArray("x7#") << 3 << 2 << QByteArray() << QByteArray();
    QTest::newRow("section 2 without look-alikes")
        << QStringList{QStringLiteral("--section=2"), QStringLiteral("--length=3"),
                       QStringLiteral("--no-look-alikes")}
        << QByteArray("23456789") << 1 << 3 << QByteArray() << QByteArray();
    QTest::newRow("own alphabet without look-alikes")
        << QStringList{QStringLiteral("--alphabet=aio0O1lLIz"), QStringLiteral("--length=5"),
                       QStringLiteral("--no-look-alikes")}
        << QByteArray("az") << 1 << 5 << QByteArray() << QByteArray();
    QTest::newRow("section 4 without look-alikes, prefix")
        << QStringList{QStringLiteral("--section=4"), QStringLiteral("--length=2"),
                       QStringLiteral("--no-look-alikes"), QStringLiteral("--prefix=VIP-")}
        << QByteArray("ABCDEFGHJKMNPQRSTUVWXYZ23456789") << 1 << 2 << QByteArray("VIP-")
        << QByteArray();
    QTest::newRow("own alphabet, prefix and suffix")
        << QStringList{QStringLiteral("--alphabet=ab"), QStringLiteral("--length=10"),
                       QStringLiteral("--prefix=<"), QStringLiteral("--suffix= >")}
        << QByteArray("ab") << 1 << 10 << QByteArray("<") << QByteArray(" >");
}

// Against a file that holds all but a few codes of a small space of the
// shape (and lines that only look like them), a batch asked for more
// writes exactly the missing codes and says the space is exhausted.
void tst_Command::freshCodesOfEachShape()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, alphabet);
    QFETCH(int, groups);
    QFETCH(int, groupLength);
    QFETCH(QByteArray, prefix);
    QFETCH(QByteArray, suffix);
    BatchHarness harness;

    const QList<QByteArray> space = allCodes(alphabet, groups, groupLength);
    QSet<QByteArray> missing;
    QByteArray file;
    for (int i = 0; i < space.size(); ++i) {
        const QByteArray line = prefix + space[i] + suffix;
        if (i % 97 == 5) {
            missing << line;
            // With another frame of the same length, it is no code of the batch.
            const auto other = [](QByteArray affix) {
                if (!affix.isEmpty())
                    affix[0] = affix[0] == '~' ? '}' : '~';
                return affix;
            };
            if (!prefix.isEmpty())
                file += other(prefix) + space[i] + suffix + "\r\n";
            if (!suffix.isEmpty())
                file += prefix + space[i] + other(suffix) + "\n";
        } else {
            file += line + (i % 2 ? "\n" : "\r\n");
        }
    }
    file += prefix + QByteArray(space[0]).replace(alphabet[0], '0') + suffix + "\n";
    harness.writeFile(file);

    const CommandRun run =
        runCommand(harness.folder(), arguments + QStringList{QStringLiteral("--count=100000")});
    QCOMPARE(run.output, QStringLiteral("不重复的优惠码已用尽，已生成%1个").arg(missing.size()));
    QCOMPARE(run.exitCode, int(kExitExhausted));
    const QByteArray after = harness.rawFileBytes();
    QVERIFY(after.startsWith(file));
    const QList<QByteArray> written = codeLines(after.mid(file.size()).replace("\r\n", "\n"));
    QCOMPARE(written.size(), missing.size());
    QCOMPARE(QSet<QByteArray>(written.begin(), written.end()), missing);
}

void tst_Command::helpAndVersion()
{
    BatchHarness harness;
    QProcess process;
    process.setWorkingDirectory(harness.folder());
    process.start(commandPath(), {QStringLiteral("--help")});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    const QString help = QString::fromUtf8(process.readAllStandardOutput());
    for (const char *option : {"--section", "--alphabet", "--length", "--count", "--dashes",
                               "--no-look-alikes", "--prefix", "--suffix", "--file", "示例"})
        QVERIFY2(help.contains(QString::fromUtf8(option)), option);
    process.start(commandPath(), {QStringLiteral("--version")});
    QVERIFY(process.waitForFinished(60000));
    QVERIFY(QRegularExpression(QStringLiteral("^coupon-codes \\d+\\.\\d+\\.\\d+\n$"))
                .match(QString::fromUtf8(process.readAllStandardOutput()))
                .hasMatch());
    QVERIFY(!QFileInfo::exists(QDir(harness.folder()).filePath(QStringLiteral("Code.txt"))));
}

#ifdef Q_OS_UNIX
// SIGINT (Ctrl+C) during a long batch stops it as the window's 取消 does:
// the whole, distinct codes written stay, and their number is said.
void tst_Command::interruptKeepsWholeCodes()
{
    BatchHarness harness;
    QProcess process;
    process.setWorkingDirectory(harness.folder());
    process.start(commandPath(), sectionArguments(4, 16, 100000000));
    QVERIFY(process.waitForStarted());
    const QString path = QDir(harness.folder()).filePath(QStringLiteral("Code.txt"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 1000000, 60000);
    ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), int(kExitStopped));
    const QString output = QString::fromUtf8(process.readAllStandardError()).trimmed();
    const QRegularExpressionMatch stopped =
        QRegularExpression(QStringLiteral("^已取消，已生成(\\d+)个$")).match(output);
    QVERIFY2(stopped.hasMatch(), qPrintable(output));
    const QByteArray bytes = harness.fileBytes();
    QVERIFY(bytes.endsWith('\n'));
    const QList<QByteArray> codes = codeLines(bytes);
    QCOMPARE(qint64(codes.size()), stopped.captured(1).toLongLong());
    QVERIFY(codes.size() < 100000000);
    QCOMPARE(QSet<QByteArray>(codes.begin(), codes.end()).size(), codes.size());
    const QRegularExpression code(QStringLiteral("^[A-Z0-9]{16}$"));
    for (const QByteArray &line : codes)
        QVERIFY(code.match(QString::fromLatin1(line)).hasMatch());
}
#endif

QTEST_MAIN(tst_Command)
#include "tst_command.moc"
