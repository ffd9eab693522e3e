// The coupon-codes command as a script meets it: its arguments, its shapes of code, its outcomes.
#include "batch_harness.h"
#include "batch_lines.h"
#include "check_symbol.h"
#include "command_line.h"
#include "command_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cwchar>
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace
{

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
    void noCodeLeavesTheFileAsItWas();
    void helpAndVersion();
#ifdef Q_OS_UNIX
    void fileNameNotInTheSystemsEncoding();
    void helpThatCannotBeWritten();
    void stopSignalsKeepWholeCodes_data();
    void stopSignalsKeepWholeCodes();
    void progressLineFitsTheTerminal();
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
    row("a stray address, its password not shown",
        {four, length, count, QStringLiteral("postgresql://shop:PW-9Q@host/x")},
        "多余的参数：postgresql://shop@host/x");
    // Shapes with no symbol to draw, or fewer than --length says.
    row("length 0", {four, QStringLiteral("--length=0"), count}, "--length 应至少为 1");
    row("negative length, file kept", {four, QStringLiteral("--length=-3"), count},
        "--length 应至少为 1", "EARLIER\n");
    row("dashes as many as the length",
        {QStringLiteral("--section=3"), QStringLiteral("--length=4"), QStringLiteral("--dashes=4"),
         count},
        "--dashes 应小于 --length");
    row("negative dashes",
        {QStringLiteral("--alphabet=AB"), length, QStringLiteral("--dashes=-1"), count},
        "--dashes 不能为负数");
    row("length the groups do not divide",
        {QStringLiteral("--alphabet=AB"), QStringLiteral("--length=7"),
         QStringLiteral("--dashes=2"), count},
        "--length=7 不能平均分成 3 组：可用 6 或 9");
    row("negative count, file kept", {four, length, QStringLiteral("--count=-5")},
        "--count 不能为负数", "EARLIER\n");
    row("--verify with --count", {four, length, count, QStringLiteral("--verify")},
        "--verify 不用 --count");
    row("--verify with --print",
        {four, length, QStringLiteral("--verify"), QStringLiteral("--print")},
        "--print 只用于生成");
    row("--redeem with --verify", {QStringLiteral("--redeem"), QStringLiteral("--verify")},
        "只能用其中一个");
    row("--redeem with a length and no alphabet",
        {QStringLiteral("--redeem"), length, QStringLiteral("ABCD")},
        "--length 需要 --section 或 --alphabet");
    row("--note without redeeming", {four, length, count, QStringLiteral("--note=x")},
        "--note 只用于");
    row("--note with a line end", {QStringLiteral("--redeem"), QStringLiteral("--note=a\nb")},
        "--note 不能含");
    row("--note too long",
        {QStringLiteral("--redeem"), QStringLiteral("--note=") + QString(201, QLatin1Char('n'))},
        "--note 最多 200 个字符");
    row("a ledger that is the code file",
        {QStringLiteral("--redeem"), QStringLiteral("--ledger=./Code.txt"),
         QStringLiteral("EARLIER")},
        "--ledger 就是Code.txt", "EARLIER\n");
    row("a negative --wait", {four, length, count, QStringLiteral("--wait=-1")},
        "--wait 不能为负数");
    row("an empty --file", {four, length, count, QStringLiteral("--file=")}, "--file 的值不能为空");
    // What goes with what, by the options' table.
    const QString database = QStringLiteral("--ledger=postgresql://till@localhost/coupons");
    row("--publish with a shape", {QStringLiteral("--publish"), database, four},
        "--publish 不用 --section");
    row("--create-ledger with a file",
        {QStringLiteral("--create-ledger"), database, QStringLiteral("--file=x.txt")},
        "--create-ledger 不用 --file");
    row("a database's codes with a shape", {QStringLiteral("--verify"), database, length},
        "用核销数据库时在其中所有优惠码里查找，不用 --length");
    row("--unredeem with --print", {QStringLiteral("--unredeem"), QStringLiteral("--print")},
        "--print 只用于生成，不用于 --unredeem");
    row("a check symbol and nothing to check",
        {four, QStringLiteral("--length=1"), count, QStringLiteral("--check-symbol")},
        "--check-symbol 需要 --length 至少为 2");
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
    // '-' as a symbol: between groups too, and in the frame.
    QTest::newRow("alphabet A- with a dash")
        << QStringList{QStringLiteral("--alphabet=A-"), QStringLiteral("--length=2"),
                       QStringLiteral("--dashes=1")}
        << QByteArray("A-") << 2 << 1 << QByteArray() << QByteArray();
    QTest::newRow("alphabet AB- with a dash")
        << QStringList{QStringLiteral("--alphabet=AB-"), QStringLiteral("--length=4"),
                       QStringLiteral("--dashes=1")}
        << QByteArray("AB-") << 2 << 2 << QByteArray() << QByteArray();
    QTest::newRow("alphabet AB- with dashes, prefix and suffix of dashes")
        << QStringList{QStringLiteral("--alphabet=AB-"), QStringLiteral("--length=6"),
                       QStringLiteral("--dashes=2"), QStringLiteral("--prefix=-"),
                       QStringLiteral("--suffix=--")}
        << QByteArray("AB-") << 3 << 2 << QByteArray("-") << QByteArray("--");
    QTest::newRow("alphabet A-, prefix ending in a dash")
        << QStringList{QStringLiteral("--alphabet=A-"), QStringLiteral("--length=3"),
                       QStringLiteral("--prefix=A-")}
        << QByteArray("A-") << 1 << 3 << QByteArray("A-") << QByteArray();
    // The last symbol a check symbol: the space is the codes whose check
    // symbol is right, and a line whose check symbol is wrong is none.
    QTest::newRow("section 3 with a check symbol")
        << QStringList{QStringLiteral("--section=3"), QStringLiteral("--length=4"),
                       QStringLiteral("--dashes=1"), QStringLiteral("--check-symbol")}
        << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ") << 2 << 2 << QByteArray() << QByteArray();
    QTest::newRow("alphabet AB- with dashes, a check symbol, prefix and suffix")
        << QStringList{QStringLiteral("--alphabet=AB-"), QStringLiteral("--length=6"),
                       QStringLiteral("--dashes=2"),     QStringLiteral("--check-symbol"),
                       QStringLiteral("--prefix=-"),     QStringLiteral("--suffix=x")}
        << QByteArray("AB-") << 3 << 2 << QByteArray("-") << QByteArray("x");
    QTest::newRow("three symbols a group, the check symbol one of them")
        << QStringList{QStringLiteral("--alphabet=xyz"), QStringLiteral("--length=4"),
                       QStringLiteral("--dashes=3"), QStringLiteral("--check-symbol")}
        << QByteArray("xyz") << 4 << 1 << QByteArray() << QByteArray();
    QTest::newRow("six symbols, a check symbol, one group of two")
        << QStringList{QStringLiteral("--alphabet=abcdef"), QStringLiteral("--length=2"),
                       QStringLiteral("--check-symbol")}
        << QByteArray("abcdef") << 1 << 2 << QByteArray() << QByteArray();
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

    QList<QByteArray> space = allCodes(alphabet, groups, groupLength);
    // With a check symbol, the codes whose last symbol is right, and for
    // each another line with a wrong one.
    const bool checked = arguments.contains(QStringLiteral("--check-symbol"));
    const CheckSymbol check(unsigned(alphabet.size()));
    const auto indices = [&](const QByteArray &code) {
        std::vector<std::uint8_t> symbols;
        for (int i = 0; i < code.size(); ++i) {
            if (i % (groupLength + 1) != groupLength)
                symbols.push_back(std::uint8_t(alphabet.indexOf(code[i])));
        }
        return symbols;
    };
    const auto isRight = [&](const QByteArray &code) {
        const std::vector<std::uint8_t> symbols = indices(code);
        return check.isRight(symbols.data(), symbols.size());
    };
    if (checked) {
        QList<QByteArray> right;
        for (const QByteArray &code : space) {
            if (isRight(code))
                right << code;
        }
        QCOMPARE(right.size() * alphabet.size(), space.size());
        space = right;
    }
    // A few codes of each space missing, at least one of the smallest.
    const int step = std::clamp(space.size() / 3, 2, 97);
    QSet<QByteArray> missing;
    QByteArray file;
    for (int i = 0; i < space.size(); ++i) {
        const QByteArray line = prefix + space[i] + suffix;
        if (i % step == step / 2) {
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
            if (checked) {
                QByteArray wrong = space[i];
                wrong.back() = wrong.back() == alphabet[0] ? alphabet[1] : alphabet[0];
                QVERIFY(!isRight(wrong));
                file += prefix + wrong + suffix + "\n";
            }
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

// A batch that writes no code leaves no header: asked for none, nothing
// left of its space, or refused for the disk.
void tst_Command::noCodeLeavesTheFileAsItWas()
{
    BatchHarness harness;
    const QString path = QDir(harness.folder()).filePath(QStringLiteral("Code.txt"));
    CommandRun run = runCommand(harness.folder(), sectionArguments(2, 1, 0));
    QCOMPARE(run.exitCode, int(kExitSuccess));
    QVERIFY2(run.output.contains(QStringLiteral("--count 为 0")), qPrintable(run.output));
    QVERIFY(!QFileInfo::exists(path));

    QByteArray digits;
    for (char digit = '0'; digit <= '9'; ++digit)
        digits += QByteArray(1, digit) + '\n';
    harness.writeFile(digits);
    run = runCommand(harness.folder(), sectionArguments(2, 1, 3));
    QCOMPARE(run.output, QStringLiteral("不重复的优惠码已用尽，已生成0个"));
    QCOMPARE(run.exitCode, int(kExitExhausted));
    QCOMPARE(harness.rawFileBytes(), digits);

    run = runCommand(harness.folder(), sectionArguments(2, 99999999999999, 1));
    QCOMPARE(run.output, QStringLiteral("磁盘空间不足，无法生成这么多优惠码"));
    QCOMPARE(run.exitCode, int(kExitFailure));
    QCOMPARE(harness.rawFileBytes(), digits);
}

void tst_Command::helpAndVersion()
{
    BatchHarness harness;
    QProcess process;
    startCommand(process, harness.folder(), {QStringLiteral("--help")});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    const QString help = QString::fromUtf8(process.readAllStandardOutput());
    for (const char *option :
         {"--section", "--alphabet", "--length", "--count", "--dashes", "--no-look-alikes",
          "--prefix", "--suffix", "--file", "--check-symbol", "--verify", "--print", "--wait",
          "--redeem", "--unredeem", "--ledger", "--note", "示例"})
        QVERIFY2(help.contains(QString::fromUtf8(option)), option);
    startCommand(process, process.workingDirectory(), {QStringLiteral("--version")});
    QVERIFY(process.waitForFinished(60000));
    QVERIFY(QRegularExpression(QStringLiteral("^coupon-codes \\d+\\.\\d+\\.\\d+\n$"))
                .match(QString::fromUtf8(process.readAllStandardOutput()))
                .hasMatch());
    QVERIFY(!QFileInfo::exists(QDir(harness.folder()).filePath(QStringLiteral("Code.txt"))));
}

#ifdef Q_OS_UNIX
// A name whose bytes are no text of the system's encoding is refused: read
// as text, it would name another file.
void tst_Command::fileNameNotInTheSystemsEncoding()
{
    BatchHarness harness; // the current folder
    const QByteArray name = "caf\xe9.txt";
    const QByteArray before = "===x===\nAAAA\n";
    {
        const int handle = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        QVERIFY(handle >= 0);
        QCOMPARE(::write(handle, before.constData(), std::size_t(before.size())),
                 ssize_t(before.size()));
        ::close(handle);
    }
    for (const char *locale : {"C", "C.UTF-8"}) {
        QProcess shell;
        shell.setWorkingDirectory(harness.folder());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(locale));
        shell.setProcessEnvironment(environment);
        shell.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("exec \"$0\" --section=4 --length=4 --count=2 "
                                    "--file=\"$(printf 'caf\\351.txt')\""),
                     QFileInfo(commandPath()).absoluteFilePath()});
        QVERIFY(shell.waitForFinished(60000));
        QCOMPARE(shell.exitCode(), int(kExitUsage));
        QVERIFY(QString::fromUtf8(shell.readAllStandardError()).contains(QStringLiteral("--file")));
        // No other file (Qt lists no such name: the system is asked), and
        // this one untouched.
        QStringList entries;
        if (DIR *folder = ::opendir(".")) {
            while (const dirent *entry = ::readdir(folder))
                entries << QString::fromUtf8(entry->d_name);
            ::closedir(folder);
        }
        entries.removeAll(QStringLiteral("."));
        entries.removeAll(QStringLiteral(".."));
        QCOMPARE(entries.size(), 1);
        std::FILE *file = std::fopen(name.constData(), "rb");
        QVERIFY(file);
        char after[100];
        const std::size_t got = std::fread(after, 1, sizeof after, file);
        std::fclose(file);
        QCOMPARE(QByteArray(after, int(got)), before);
    }
    ::unlink(name.constData()); // which the temporary folder could not remove
}

// --help and --version whose text is lost (a full disk) do not say they
// succeeded.
void tst_Command::helpThatCannotBeWritten()
{
    for (const char *option : {"--help", "--version"}) {
        QProcess process;
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
        startCommand(process, process.workingDirectory(), {QString::fromLatin1(option)});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), int(kExitFailure));
    }
}

void tst_Command::stopSignalsKeepWholeCodes_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT, Ctrl+C") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP, the terminal closed") << int(SIGHUP);
    QTest::newRow("SIGQUIT") << int(SIGQUIT);
}

// A signal to stop during a long batch stops it as the window's 取消 does:
// the whole, distinct codes written stay, and their number is said.
void tst_Command::stopSignalsKeepWholeCodes()
{
    QFETCH(int, signal);
    BatchHarness harness;
    QProcess process;
    startCommand(process, harness.folder(), sectionArguments(4, 16, 100000000));
    QVERIFY(process.waitForStarted());
    const QString path = QDir(harness.folder()).filePath(QStringLiteral("Code.txt"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 1000000, 60000);
    ::kill(pid_t(process.processId()), signal);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), int(kExitStopped));
    verifyStoppedBatch(QString::fromUtf8(process.readAllStandardError()).trimmed(),
                       harness.fileBytes(), 100000000);
}
#endif

#ifdef Q_OS_UNIX
// In a narrow terminal every redraw of the progress line is cut to fit
// (a wrapped line could not be drawn over, and leaves a row each time), and
// the outcome stands alone once the line is cleared.
void tst_Command::progressLineFitsTheTerminal()
{
    constexpr int kColumns = 20;
    int master = -1, slave = -1;
    struct winsize size = {};
    size.ws_col = kColumns;
    size.ws_row = 10;
    QCOMPARE(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    BatchHarness harness;
    RedirectedProcess process(slave, STDERR_FILENO);
    startCommand(process, harness.folder(), sectionArguments(4, 16, 3000000));
    const bool started = process.waitForStarted();
    ::close(slave);
    QByteArray shown;
    const auto drain = [&] {
        char buffer[4096];
        for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;)
            shown.append(buffer, int(got));
    };
    while (started && !process.waitForFinished(20))
        drain();
    drain();
    ::close(master);
    QVERIFY(started);
    QCOMPARE(process.exitCode(), int(kExitSuccess));

    const QString text = QString::fromUtf8(shown);
    QVERIFY2(text.endsWith(QStringLiteral("\r生成成功\r\n")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("已生成")), qPrintable(text));
    QVERIFY2(!text.chopped(2).contains(QLatin1Char('\n')), qPrintable(text));
    // Each redraw's columns, by the C library's own reckoning of a
    // character's width, not the program's.
    const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    QVERIFY(utf8 != locale_t(nullptr));
    const locale_t previous = ::uselocale(utf8);
    QCOMPARE(::wcwidth(wchar_t(0x751F)), 2); // 生, of the progress line
    for (const QString &drawn : text.split(QLatin1Char('\r'))) {
        int width = 0;
        for (const uint c : drawn.toUcs4())
            width += std::max(0, ::wcwidth(wchar_t(c)));
        QVERIFY2(width < kColumns, qPrintable(drawn));
    }
    ::uselocale(previous);
    ::freelocale(utf8);
}
#endif

QTEST_MAIN(tst_Command)
#include "tst_command.moc"
