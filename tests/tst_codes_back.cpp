// Codes that come back: --verify reads them as typed and finds them, --print hands them on.
#include "batch_harness.h"
#include "batch_lines.h"
#include "check_symbol.h"
#include "command_line.h"
#include "command_process.h"
#include "file_events.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QThread>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

class tst_CodesBack : public QObject
{
    Q_OBJECT

private slots:
    void verifyTypedCodes_data();
    void verifyTypedCodes();
    void verifyFromStandardInput();
    void printedCodesAreTheRecordedOnes();
    void codesOfAnAlphabetWithEquals();
    void codeFileThatCannotBeRead_data();
    void codeFileThatCannotBeRead();
#ifdef Q_OS_UNIX
    void standardStreams_data();
    void standardStreams();
    void verifyReadsOnlyWholeBatches();
    void slowReaderHoldsUpNoBatch();
    void millionTypedCodesInBoundedMemory();
#endif
};

namespace
{

// A file of three batches: the window's codes of section 4, framed codes
// of digits, and section 3 codes with a check symbol.
struct VerifyFile {
    QByteArray bytes;
    QByteArray checked; // a code with its check symbol
};

VerifyFile verifyFile()
{
    const QByteArray letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const CheckSymbol check(26);
    // Its check symbol not its neighbour's, so that swapping them changes it.
    QByteArray code;
    for (char last = 'A'; code.isEmpty() || code[10] == code[11]; ++last) {
        const QByteArray drawn = QByteArray("QHZBWJXNPL") + last;
        std::vector<std::uint8_t> symbols;
        for (const char c : drawn)
            symbols.push_back(std::uint8_t(letters.indexOf(c)));
        code = drawn + letters[int(check.checkOf(symbols.data(), symbols.size()))];
    }
    code.insert(8, '-').insert(4, '-');
    VerifyFile file;
    file.checked = code;
    file.bytes = "===2026-03-07-09-05-02===\nA1B2C3D4\nZZZZ0000\n\n\n"
                 "===2026-03-08-10-00-00===\r\nVIP-407-X\r\nVIP-123-X\r\n\r\n\r\n"
                 "===2026-03-09-11-30-00===\n" +
                 code + "\n";
    return file;
}

} // namespace

void tst_CodesBack::verifyTypedCodes_data()
{
    QTest::addColumn<QStringList>("shape");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("line"); // the command's line for it

    const QStringList four{QStringLiteral("--section=4"), QStringLiteral("--length=8")};
    const QStringList digits{QStringLiteral("--section=2"), QStringLiteral("--length=3"),
                             QStringLiteral("--prefix=VIP-"), QStringLiteral("--suffix=-X")};
    const QStringList checked{QStringLiteral("--section=3"), QStringLiteral("--length=12"),
                              QStringLiteral("--dashes=2"), QStringLiteral("--check-symbol")};
    const QString first = QStringLiteral("\t已发放\t===2026-03-07-09-05-02===");
    const QString second = QStringLiteral("\t已发放\t===2026-03-08-10-00-00===");
    const QString third = QStringLiteral("\t已发放\t===2026-03-09-11-30-00===");
    const QByteArray code = verifyFile().checked;
    const QString typed = QString::fromLatin1(code);

    const auto row = [](const char *name, const QStringList &shape, const QString &asTyped,
                        const QString &line) { QTest::newRow(name) << shape << asTyped << line; };
    const auto text = [](const char *utf8) { return QString::fromUtf8(utf8); };
    row("the window's code as written", four, text("A1B2C3D4"), text("A1B2C3D4") + first);
    row("lower case, spaces and dashes", four, text(" a1b2-c3 d4 "), text("A1B2C3D4") + first);
    row("both look-alikes in the alphabet: read as typed", four, text("ZZZZOOOO"),
        text("ZZZZOOOO\t未发放"));
    row("not written", four, text("A1B2C3D5"), text("A1B2C3D5\t未发放"));
    row("too short", four, text("A1B2C3D"), text("A1B2C3D\t格式不对"));
    row("a symbol of no alphabet", four, text("A1B2C3D*"), text("A1B2C3D*\t格式不对"));
    row("not ASCII", four, text("A1B2C3DÄ"), text("A1B2C3DÄ\t格式不对"));
    row("full-width, as an input method types", four, text("ａ１Ｂ２－Ｃ３Ｄ４"),
        text("A1B2C3D4") + first);
    row("a header typed as a code", four, text("===2026-03-07-09-05-02==="),
        text("===2026-03-07-09-05-02===\t格式不对"));
    row("frame in another case, O for 0", digits, text("vip-4o7-x"), text("VIP-407-X") + second);
    row("l for 1, frame without its dashes", digits, text("VIP l23 X"), text("VIP-123-X") + second);
    row("another frame", digits, text("VIQ-407-X"), text("VIQ-407-X\t格式不对"));
    row("prefix left out", digits, text("407-X"), text("VIP-407-X") + second);
    row("prefix and suffix left out", digits, text("123"), text("VIP-123-X") + second);
    row("check symbol right, typed loosely", checked, typed.toLower().remove(QLatin1Char('-')),
        typed + third);
    QString wrong = typed;
    wrong[0] = wrong[0] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    row("one symbol wrong", checked, wrong, wrong + text("\t校验符不对"));
    const QString swapped = typed.left(12) + typed[13] + typed[12];
    row("the check symbol swapped with its neighbour", checked, swapped,
        swapped + text("\t校验符不对"));
    row("a code of another shape", checked, text("A1B2C3D4"), text("A1B2C3D4\t格式不对"));
}

// Codes typed back, through the real command: each read as it was meant,
// and found in the file under its batch's header, or not.
void tst_CodesBack::verifyTypedCodes()
{
    QFETCH(QStringList, shape);
    QFETCH(QString, typed);
    QFETCH(QString, line);
    BatchHarness harness;
    harness.writeFile(verifyFile().bytes);
    QProcess process;
    startCommand(process, harness.folder(), shape + QStringList{QStringLiteral("--verify"), typed});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), line + QLatin1Char('\n'));
    QCOMPARE(process.exitCode(),
             int(line.contains(QStringLiteral("已发放")) ? kExitSuccess : kExitNotIssued));
}

// Without codes among the arguments, standard input's lines, in order; the
// exit status says whether all were issued, or the file could not be read,
// or nothing was given.
void tst_CodesBack::verifyFromStandardInput()
{
    BatchHarness harness;
    harness.writeFile(verifyFile().bytes);
    const QStringList four{QStringLiteral("--section=4"), QStringLiteral("--length=8"),
                           QStringLiteral("--verify")};
    QProcess process;
    startCommand(process, harness.folder(), four);
    process.write("zzzz0000\r\n\nA1B2C3D4\n");
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()),
             QStringLiteral("ZZZZ0000\t已发放\t===2026-03-07-09-05-02===\n"
                            "A1B2C3D4\t已发放\t===2026-03-07-09-05-02===\n"));
    QCOMPARE(process.exitCode(), int(kExitSuccess));

    // A line is read whole: what follows a NUL byte is no part of a code.
    startCommand(process, process.workingDirectory(), four);
    process.write(QByteArray("A1B2C3D4\0junk\n", 14));
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()),
             QStringLiteral("A1B2C3D4\uFFFDjunk\t格式不对\n"));
    QCOMPARE(process.exitCode(), int(kExitNotIssued));

    // Nothing typed is not "all issued".
    startCommand(process, process.workingDirectory(), four);
    process.write("\n \n");
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), int(kExitUsage));
    QVERIFY(process.readAllStandardOutput().isEmpty());
    QVERIFY(QString::fromUtf8(process.readAllStandardError())
                .contains(QStringLiteral("没有要核对的优惠码")));
}

// --print: the batch's codes on standard output, exactly the block the file
// gained and only once it stands there; nothing from a batch that failed; a
// reader that goes away early ends the printing, not the batch.
void tst_CodesBack::printedCodesAreTheRecordedOnes()
{
    BatchHarness harness;
    harness.writeFile("EARLIER\n");
    const QStringList arguments{QStringLiteral("--section=3"), QStringLiteral("--length=16"),
                                QStringLiteral("--dashes=3"),  QStringLiteral("--check-symbol"),
                                QStringLiteral("--print"),     QStringLiteral("--count=200000")};
    QProcess process;
    startCommand(process, harness.folder(), arguments);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), int(kExitSuccess));
    const QByteArray printed = process.readAllStandardOutput();
    const QByteArray file = harness.rawFileBytes();
    QVERIFY(file.endsWith(printed));
    const QList<QByteArray> codes = codeLines(QByteArray(printed).replace("\r\n", "\n"));
    QCOMPARE(codes.size(), 200000);
    QCOMPARE(QSet<QByteArray>(codes.begin(), codes.end()).size(), codes.size());
    const QByteArray letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const CheckSymbol check(26);
    for (const QByteArray &code : codes) {
        std::vector<std::uint8_t> symbols;
        for (const char c : code) {
            if (c != '-')
                symbols.push_back(std::uint8_t(letters.indexOf(c)));
        }
        QVERIFY2(code.size() == 19 && check.isRight(symbols.data(), symbols.size()), code);
    }

    // Codes too long to be held whole go out in pieces, their check symbol
    // last; and those laid out a symbol at a time, beyond the tables.
    for (const char *length : {"700000", "100"}) {
        startCommand(process, process.workingDirectory(),
                     {QStringLiteral("--alphabet=ABC"),
                      QStringLiteral("--length=%1").arg(QLatin1String(length)),
                      QStringLiteral("--dashes=4"), QStringLiteral("--check-symbol"),
                      QStringLiteral("--print"), QStringLiteral("--count=3"),
                      QStringLiteral("--file=long.txt")});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), int(kExitSuccess));
        const QList<QByteArray> long3 =
            codeLines(process.readAllStandardOutput().replace("\r\n", "\n"));
        QCOMPARE(long3.size(), 3);
        const CheckSymbol three(3);
        for (const QByteArray &code : long3) {
            std::vector<std::uint8_t> symbols;
            for (const char c : code) {
                if (c != '-')
                    symbols.push_back(std::uint8_t(c - 'A'));
            }
            QCOMPARE(qint64(symbols.size()), QByteArray(length).toLongLong());
            QCOMPARE(code.count('-'), 4);
            QVERIFY(three.isRight(symbols.data(), symbols.size()));
        }
    }

    // A folder of the file's name: the batch fails, and prints nothing.
    QVERIFY(QDir(harness.folder()).mkdir(QStringLiteral("codes.txt")));
    startCommand(process, process.workingDirectory(),
                 arguments + QStringList{QStringLiteral("--file=codes.txt")});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), int(kExitFailure));
    QVERIFY(process.readAllStandardOutput().isEmpty());

#ifdef Q_OS_UNIX
    // Read by head, which leaves after one line: the batch's outcome stands.
    QProcess shell;
    shell.setWorkingDirectory(harness.folder());
    shell.start(QStringLiteral("/bin/bash"),
                {QStringLiteral("-c"),
                 QStringLiteral("\"$0\" --section=2 --length=12 --count=300000 --print "
                                "--file=head.txt | head -n 1; exit ${PIPESTATUS[0]}"),
                 QFileInfo(commandPath()).absoluteFilePath()});
    QVERIFY(shell.waitForFinished(60000));
    QCOMPARE(shell.exitCode(), int(kExitSuccess));
    QCOMPARE(shell.readAllStandardOutput().count('\n'), 1);
    QFile written(QDir(harness.folder()).filePath(QStringLiteral("head.txt")));
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(codeLines(written.readAll()).size(), 300000);
#endif
}

// With '=' in the alphabet, codes that look like headers are codes, each
// found under its own batch's header; a header is one only by its exact
// form, and is never a code.
void tst_CodesBack::codesOfAnAlphabetWithEquals()
{
    BatchHarness harness;
    const QByteArray first = "===2026-03-07-09-05-02===";
    const QByteArray second = "===2026-03-08-10-00-00===";
    harness.writeFile(first + "\n=======\n===A===\n\n\n" + second + "\nA======\n");
    QProcess process;
    startCommand(process, harness.folder(),
                 {QStringLiteral("--alphabet==A"), QStringLiteral("--length=7"),
                  QStringLiteral("--verify"), QStringLiteral("======="), QStringLiteral("===A==="),
                  QStringLiteral("A======"), QStringLiteral("A=A=A=A")});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()),
             QStringLiteral("=======\t已发放\t%1\n===A===\t已发放\t%1\n"
                            "A======\t已发放\t%2\nA=A=A=A\t未发放\n")
                 .arg(QString::fromLatin1(first), QString::fromLatin1(second)));
    QCOMPARE(process.exitCode(), int(kExitNotIssued));

    // A header, typed as a code of a shape it fits.
    startCommand(process, process.workingDirectory(),
                 {QStringLiteral("--alphabet==0123456789-"), QStringLiteral("--length=25"),
                  QStringLiteral("--verify"), QString::fromLatin1(second)});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.readAllStandardOutput(), second + "\t" + QStringLiteral("未发放\n").toUtf8());
    QCOMPARE(process.exitCode(), int(kExitNotIssued));
}

enum class Unreadable { Utf16, Missing, Folder, Fifo };
Q_DECLARE_METATYPE(Unreadable)

void tst_CodesBack::codeFileThatCannotBeRead_data()
{
    QTest::addColumn<Unreadable>("file");
    QTest::addColumn<QString>("reason"); // a part of it; the system's words are not compared
    QTest::newRow("UTF-16, as the generator refuses it")
        << Unreadable::Utf16 << QStringLiteral("UTF-16编码");
    QTest::newRow("missing") << Unreadable::Missing << QString();
    QTest::newRow("a folder") << Unreadable::Folder << QString();
#ifdef Q_OS_UNIX
    QTest::newRow("a pipe with no writer") << Unreadable::Fifo << QStringLiteral("它不是普通文件");
#endif
}

// A code file whose codes cannot be read is said so (exit 1), never taken
// for one without the codes; a pipe does not make it wait for ever.
void tst_CodesBack::codeFileThatCannotBeRead()
{
    QFETCH(Unreadable, file);
    QFETCH(QString, reason);
    BatchHarness harness;
    const QString path = QDir(harness.folder()).filePath(QStringLiteral("Code.txt"));
    switch (file) {
    case Unreadable::Utf16:
        harness.writeFile(
            QByteArray("\xFF\xFE") +
            QByteArray::fromRawData(
                reinterpret_cast<const char *>(u"===2026-03-07-09-05-02===\nA1B2C3D4\n"), 2 * 35));
        break;
    case Unreadable::Missing:
        break;
    case Unreadable::Folder:
        QVERIFY(QDir(harness.folder()).mkdir(QStringLiteral("Code.txt")));
        break;
    case Unreadable::Fifo:
#ifdef Q_OS_UNIX
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#endif
        break;
    }
    QProcess process;
    startCommand(process, harness.folder(),
                 {QStringLiteral("--section=4"), QStringLiteral("--length=8"),
                  QStringLiteral("--verify"), QStringLiteral("A1B2C3D4")});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), int(kExitFailure));
    QVERIFY(process.readAllStandardOutput().isEmpty());
    const QString said = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(said.contains(QStringLiteral("无法读取Code.txt：")) && said.contains(reason),
             qPrintable(said));
}

#ifdef Q_OS_UNIX
namespace
{

// The command started by a shell line ("$0" is the command), in folder.
QProcess *startScript(QProcess &shell, const QString &folder, const QString &script)
{
    shell.setWorkingDirectory(folder);
    shell.start(QStringLiteral("/bin/bash"),
                {QStringLiteral("-c"), script, QFileInfo(commandPath()).absoluteFilePath()});
    return &shell;
}

} // namespace

void tst_CodesBack::standardStreams_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("codesAdded"); // to the file, which is otherwise unchanged
    QTest::addColumn<QString>("said");   // a part of standard error; nothing when empty

    const QString batch = QStringLiteral("exec \"$0\" --section=2 --length=10 --count=5 ");
    const QString verify = QStringLiteral("exec \"$0\" --verify --section=4 --length=8 A1B2C3D4 ");
    const auto row = [](const char *name, const QString &script, int exitCode, int codesAdded,
                        const char *said = "") {
        QTest::newRow(name) << script << exitCode << codesAdded << QString::fromUtf8(said);
    };
    // A closed stream is no place for the file: the codes alone go there.
    row("a batch, standard output and error closed", batch + QStringLiteral(">&- 2>&-"),
        kExitSuccess, 5);
    row("--print, all three closed", batch + QStringLiteral("--print <&- >&- 2>&-"), kExitUsage, 0);
    row("--print, standard output closed", batch + QStringLiteral("--print >&-"), kExitUsage, 0,
        "已关闭");
    row("--verify, standard output closed", verify + QStringLiteral(">&-"), kExitFailure, 0,
        "无法写出结果");
    // Answers and copies that could not be written are no success.
    row("--verify into a full disk", verify + QStringLiteral(">/dev/full"), kExitFailure, 0,
        "无法写出结果");
    row("--print into a full disk", batch + QStringLiteral("--print >/dev/full"), kExitFailure, 5,
        "生成成功；但优惠码未能全部写到标准输出");
    // Standard output or error that is the code file itself.
    row("--print appended to the code file", batch + QStringLiteral("--print >>Code.txt"),
        kExitUsage, 0);
    row("--print appended to the code file by another name",
        QStringLiteral("ln -s Code.txt other.txt && ") + batch +
            QStringLiteral("--print >>other.txt"),
        kExitUsage, 0, "标准输出就是Code.txt");
    row("--print into the code file by a path of its own",
        batch + QStringLiteral("--print --file=../$(basename \"$PWD\")/Code.txt >>Code.txt"),
        kExitUsage, 0, "标准输出就是");
    row("--verify appended to the code file", verify + QStringLiteral(">>Code.txt"), kExitUsage, 0);
    row("standard error appended to the code file", batch + QStringLiteral("2>>Code.txt"),
        kExitUsage, 0);
}

// The standard streams as a service or a careless script leaves them:
// closed, full, or the code file itself. The file gets codes and nothing
// else, and the exit status tells whether what was asked for was said.
void tst_CodesBack::standardStreams()
{
    QFETCH(QString, script);
    QFETCH(int, exitCode);
    QFETCH(int, codesAdded);
    QFETCH(QString, said);
    BatchHarness harness;
    const QByteArray before = "===2026-03-07-09-05-02===\nA1B2C3D4\n";
    harness.writeFile(before);
    QProcess shell;
    startScript(shell, harness.folder(), script);
    QVERIFY(shell.waitForFinished(60000));
    const QString error = QString::fromUtf8(shell.readAllStandardError());
    QCOMPARE(shell.exitCode(), exitCode);
    if (!said.isEmpty())
        QVERIFY2(error.contains(said), qPrintable(error));
    const QByteArray after = harness.rawFileBytes();
    QVERIFY(after.startsWith(before));
    if (codesAdded == 0) {
        QCOMPARE(after, before);
        return;
    }
    const QList<QByteArray> lines = after.mid(before.size()).split('\n');
    QCOMPARE(lines.size(), 3 + codesAdded + 1); // two empty lines, the header, the codes
    QVERIFY(lines[0].isEmpty() && lines[1].isEmpty() && lines.last().isEmpty());
    for (int i = 3; i < 3 + codesAdded; ++i)
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]{10}$"))
                     .match(QString::fromLatin1(lines[i]))
                     .hasMatch(),
                 lines[i].constData());
}

// A code of a batch still being written, which is then put back (it fails
// at a size limit), is never verified as issued: the verifier waits for
// the batch (however long it takes) and reads what whole batches wrote.
void tst_CodesBack::verifyReadsOnlyWholeBatches()
{
    BatchHarness harness;
    const QString path = QDir(harness.folder()).filePath(QStringLiteral("Code.txt"));
    harness.writeFile("===2026-03-07-09-05-02===\nA1B2C3D4\n");
    QProcess batch;
    startCommand(batch, harness.folder(), sectionArguments(4, 16, 10000000),
                 QStringLiteral("--fsize=150000000"));
    QVERIFY(batch.waitForStarted());
    // Stopped while it writes, woken by its writes: a batch that fills its
    // limit and puts the file back can be over within a few of QTRY's rounds.
    const pid_t pid = pid_t(batch.processId());
    waitForFileEvents(
        harness.folder(),
        [&] { return QFileInfo(path).size() > 100000 || batch.state() != QProcess::Running; },
        60000);
    ::kill(pid, SIGSTOP);
    QVERIFY(QFileInfo(path).size() > 100000);
    // Its beginning: the whole file may be a hundred megabytes by now.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.read(4096).split('\n');
    file.close();
    QVERIFY(lines.size() > 6);
    const QByteArray running = lines[5]; // the running batch's second code
    QCOMPARE(running.size(), 16);

    QProcess verifier;
    startCommand(verifier, harness.folder(),
                 {QStringLiteral("--section=4"), QStringLiteral("--length=16"),
                  QStringLiteral("--verify"), QStringLiteral("--wait=600"),
                  QString::fromLatin1(running)});
    // While the batch holds the file, the verifier has it open, waiting
    // for its lock, and tells nothing.
    bool waiting = false; // latched: QTRY asks again after it held
    QTRY_VERIFY_WITH_TIMEOUT(waiting = waiting || hasOpen(verifier.processId(), path), 60000);
    QCOMPARE(verifier.state(), QProcess::Running);
    QVERIFY(verifier.readAllStandardOutput().isEmpty());
    ::kill(pid, SIGCONT);
    QVERIFY(batch.waitForFinished(60000));
    QCOMPARE(batch.exitCode(), int(kExitFailure));
    QVERIFY(verifier.waitForFinished(60000));
    QCOMPARE(verifier.exitCode(), int(kExitNotIssued));
    QCOMPARE(verifier.readAllStandardOutput(),
             running + "\t" + QStringLiteral("未发放\n").toUtf8());
}

// A --print whose reader does not read (a pager left open) keeps nobody
// from the file: its batch is over once its codes are synced.
void tst_CodesBack::slowReaderHoldsUpNoBatch()
{
    BatchHarness harness;
    int ends[2];
    QCOMPARE(::pipe2(ends, O_CLOEXEC), 0); // the child keeps no read end open
    RedirectedProcess printing(ends[1], STDOUT_FILENO);
    startCommand(printing, harness.folder(),
                 sectionArguments(2, 12, 300000) + QStringList{QStringLiteral("--print")});
    QVERIFY(printing.waitForStarted());
    ::close(ends[1]);
    // Its codes are all in the file while the pipe, unread, holds it up.
    const qint64 whole = 26 + 300000 * 13;
    const QString path = QDir(harness.folder()).filePath(QStringLiteral("Code.txt"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() == whole, 60000);
    QVERIFY(!printing.waitForFinished(0));

    const CommandRun second = runCommand(harness.folder(), sectionArguments(2, 12, 1000));
    QCOMPARE(second.output, QStringLiteral("生成成功"));
    QCOMPARE(second.exitCode, int(kExitSuccess));

    // The reader leaves: the printing ends, its batch's outcome stands.
    ::close(ends[0]);
    QVERIFY(printing.waitForFinished(60000));
    QCOMPARE(printing.exitCode(), int(kExitSuccess));
    QCOMPARE(codeLines(harness.fileBytes()).size(), 301000);
}

// A million typed codes are answered in a bounded memory, in order.
void tst_CodesBack::millionTypedCodesInBoundedMemory()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("the sanitizers' shadow memory takes terabytes of address space");
#endif
    BatchHarness harness;
    harness.writeFile(verifyFile().bytes);
    QByteArray typed;
    constexpr int kTyped = 1000000;
    for (int i = 0; i < kTyped; ++i)
        typed += i % 2 ? "a1b2c3d4\n" : "A1B2C3D5\n";
    QProcess shell;
    startScript(shell, harness.folder(),
                QStringLiteral("ulimit -v 250000; exec \"$0\" --verify --section=4 --length=8"));
    QVERIFY(shell.waitForStarted());
    shell.write(typed);
    shell.closeWriteChannel();
    QVERIFY(shell.waitForFinished(300000));
    QCOMPARE(shell.exitCode(), int(kExitNotIssued));
    const QList<QByteArray> answers = shell.readAllStandardOutput().split('\n');
    QCOMPARE(answers.size(), kTyped + 1);
    const QByteArray notIssued = "A1B2C3D5\t" + QStringLiteral("未发放").toUtf8();
    const QByteArray issued =
        "A1B2C3D4\t" + QStringLiteral("已发放").toUtf8() + "\t===2026-03-07-09-05-02===";
    for (int i = 0; i < kTyped; ++i)
        QVERIFY2(answers[i] == (i % 2 ? issued : notIssued), answers[i].constData());
}
#endif

QTEST_MAIN(tst_CodesBack)
#include "tst_codes_back.moc"
