// Failures a POSIX system makes, met by the command as a child process.
#include "alphabets.h"
#include "background_sync.h"
#include "batch_harness.h"
#include "batch_lines.h"
#include "command_process.h"
#include "file_events.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <functional>
#include <sys/stat.h>

namespace
{

const QString kWriteError = QStringLiteral("无法写入Code.txt：");

QString codeFilePath(const BatchHarness &harness)
{
    return QDir(harness.folder()).filePath(QStringLiteral("Code.txt"));
}

bool isStopped(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray fields = stat.readAll();
    // The state follows the command name in parentheses.
    return fields.mid(fields.lastIndexOf(')') + 2, 1) == "T";
}

} // namespace

class tst_FileFailures : public QObject
{
    Q_OBJECT

private slots:
    void codeTxtNotWhatItSeems_data();
    void codeTxtNotWhatItSeems();
    void fileSizeLimitMidBatch();
    void linkToAMissingFile();
    void copiesCreatingTheFile();
    void failedCreatorLeavesTheFileToTheNextCopy();
    void killedMidBatchLeavesWholeLinesBeforeTheLast();
    void everyAddressSpaceLimitEndsInAMessage();
    void failedPutBackIsSaid();
    void backgroundSyncFailureIsKept();
};

enum class Situation {
    Fifo,
    LinkToNull,
    LinkToFull,
    NewFileOverSizeLimit,
    Removed,
    Moved,
    FolderRemoved,
    RewrittenInPlace
};
Q_DECLARE_METATYPE(Situation)

void tst_FileFailures::codeTxtNotWhatItSeems_data()
{
    QTest::addColumn<Situation>("situation");
    QTest::addColumn<QString>("reason");
    const QString notAFile = QStringLiteral("它不是普通文件，而是管道、设备或套接字");
    const QString moved = QStringLiteral("写入期间它被删除或移动了");
    QTest::newRow("a pipe") << Situation::Fifo << notAFile;
    QTest::newRow("a link to /dev/null") << Situation::LinkToNull << notAFile;
    QTest::newRow("a link to /dev/full") << Situation::LinkToFull << notAFile;
    QTest::newRow("a new file over the size limit")
        << Situation::NewFileOverSizeLimit << systemWords(EFBIG);
    QTest::newRow("removed during the batch") << Situation::Removed << moved;
    QTest::newRow("moved during the batch") << Situation::Moved << moved;
    QTest::newRow("its folder removed during the batch") << Situation::FolderRemoved << moved;
    // As an editor saves in place: what it wrote stays, and so does what
    // the batch wrote after it, but the file is not put back.
    QTest::newRow("rewritten in place during the batch")
        << Situation::RewrittenInPlace
        << QStringLiteral("生成期间另一个程序改动了它；Code.txt也未能恢复原样");
}

// Each ends the batch with an error, exit code 1 and the folder as it was,
// or, where another program wrote the file, as that program left it.
void tst_FileFailures::codeTxtNotWhatItSeems()
{
    QFETCH(Situation, situation);
    QFETCH(QString, reason);
    QTemporaryDir top;
    const QString folder = QDir(top.path()).filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(QStringLiteral("Code.txt"));
    const QString movedPath = QDir(folder).filePath(QStringLiteral("Code.old"));
    const QByteArray earlier = "EARLIER\n";

    QString limit;
    QStringList arguments = sectionArguments(4, 16, 3);
    std::function<void()> duringBatch;
    switch (situation) {
    case Situation::Fifo:
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        arguments = sectionArguments(2, 6, 1000000);
        break;
    case Situation::LinkToNull:
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
        break;
    case Situation::LinkToFull:
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), path));
        break;
    case Situation::NewFileOverSizeLimit:
        limit = QStringLiteral("--fsize=100000");
        arguments = sectionArguments(4, 16, 200000);
        break;
    case Situation::Removed:
        duringBatch = [&] { QVERIFY(QFile::remove(path)); };
        break;
    case Situation::Moved: {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(earlier) == earlier.size());
    }
        duringBatch = [&] { QVERIFY(QFile::rename(path, movedPath)); };
        break;
    case Situation::FolderRemoved:
        duringBatch = [&] { QVERIFY(QDir(folder).removeRecursively()); };
        break;
    case Situation::RewrittenInPlace:
        duringBatch = [&] {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write("SAVED\n"), qint64(6));
        };
        break;
    }
    if (duringBatch)
        arguments = sectionArguments(4, 16, 10000000);

    QProcess driver;
    startCommand(driver, folder, arguments, limit);
    QVERIFY(driver.waitForStarted());
    if (duringBatch) {
        // Stopped once it writes, the batch is changed under it, then goes on.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > earlier.size(), 60000);
        const pid_t pid = pid_t(driver.processId());
        ::kill(pid, SIGSTOP);
        QTRY_VERIFY(isStopped(pid));
        duringBatch();
        ::kill(pid, SIGCONT);
    }
    QVERIFY(driver.waitForFinished(60000));
    QCOMPARE(driver.exitStatus(), QProcess::NormalExit);
    QCOMPARE(QString::fromUtf8(driver.readAllStandardError()).trimmed(), kWriteError + reason);
    QCOMPARE(driver.exitCode(), 1);

    switch (situation) {
    case Situation::Fifo:
    case Situation::LinkToNull:
    case Situation::LinkToFull:
        QVERIFY(QFileInfo(path).exists() && !QFileInfo(path).isFile());
        break;
    case Situation::NewFileOverSizeLimit:
    case Situation::Removed:
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        break;
    case Situation::Moved: {
        QVERIFY(!QFileInfo::exists(path));
        QFile moved(movedPath);
        QVERIFY(moved.open(QIODevice::ReadOnly));
        QCOMPARE(moved.readAll(), earlier);
        break;
    }
    case Situation::FolderRemoved:
        QVERIFY(!QFileInfo::exists(folder));
        break;
    case Situation::RewrittenInPlace: {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith("SAVED\n"));
        break;
    }
    }
}

// A size limit set for the command alone, as a shell's ulimit -f would: the
// write fails (EFBIG) instead of the signal killing the program, and the file
// is put back. The limit bites for root too, unlike permissions.
void tst_FileFailures::fileSizeLimitMidBatch()
{
    BatchHarness harness;
    QCOMPARE(harness.run(All, QStringLiteral("16"), QStringLiteral("5")),
             QStringLiteral("生成成功"));
    const QByteArray before = harness.rawFileBytes();

    const auto runDriver = [&](const QString &limit) {
        QProcess driver;
        startCommand(driver, harness.folder(), sectionArguments(4, 16, 200000), limit);
        driver.waitForFinished(60000);
        return std::make_pair(driver.exitStatus() == QProcess::NormalExit ? driver.exitCode() : -1,
                              QString::fromUtf8(driver.readAllStandardError()).trimmed());
    };
    // The file may grow by 100 kB only, a fraction of what the batch writes.
    const auto limited = runDriver(QStringLiteral("--fsize=%1").arg(before.size() + 100000));
    QCOMPARE(limited.first, 1);
    QCOMPARE(limited.second, kWriteError + systemWords(EFBIG));
    QCOMPARE(harness.rawFileBytes(), before);

    const auto unlimited = runDriver(QString());
    QCOMPARE(unlimited.second, QStringLiteral("生成成功"));
    QCOMPARE(codeLines(harness.fileBytes()).size(), 200005);
}

// Code.txt a link to a file not there yet: the batch begins that file, as a
// new one, with no empty lines before its header; a batch that fails
// removes the file it began and leaves the link.
void tst_FileFailures::linkToAMissingFile()
{
    BatchHarness harness;
    const QString target = QDir(harness.folder()).filePath(QStringLiteral("codes.txt"));
    QVERIFY(QFile::link(target, codeFilePath(harness)));
    QProcess failing;
    startCommand(failing, harness.folder(), sectionArguments(4, 16, 200000),
                 QStringLiteral("--fsize=100000"));
    QVERIFY(failing.waitForFinished(60000));
    QCOMPARE(failing.exitCode(), 1);
    QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(QFileInfo(codeFilePath(harness)).symLinkTarget(), target);

    QProcess command;
    startCommand(command, harness.folder(), sectionArguments(2, 3, 2));
    QVERIFY(command.waitForFinished(60000));
    QCOMPARE(command.exitCode(), 0);
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY2(QRegularExpression(QStringLiteral("^===[-0-9]{19}===\n[0-9]{3}\n[0-9]{3}\n$"))
                 .match(QString::fromLatin1(bytes))
                 .hasMatch(),
             bytes.constData());
}

void tst_FileFailures::copiesCreatingTheFile()
{
    BatchHarness harness;
    // Started by one shell, the copies reach the file within a few hundred
    // microseconds of each other.
    const QString one =
        QStringLiteral("\"%1\" --section=2 --length=3 --count=2 & ").arg(commandPath());
    const QString four = one.repeated(4) + QStringLiteral("wait");
    for (int round = 0; round < 100; ++round) {
        const QString folder = QDir(harness.folder()).filePath(QString::number(round));
        QVERIFY(QDir().mkpath(folder));
        QProcess shell;
        shell.setWorkingDirectory(folder);
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), four});
        QVERIFY(shell.waitForFinished(60000));
        QFile file(QDir(folder).filePath(QStringLiteral("Code.txt")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY2(bytes.startsWith("==="), qPrintable(QStringLiteral("round %1").arg(round)));
        QCOMPARE(bytes.count("\n\n==="), 3);
    }
}

// A copy that creates Code.txt and fails removes it, while another copy waits
// for its lock with the file open: that copy makes the file anew.
void tst_FileFailures::failedCreatorLeavesTheFileToTheNextCopy()
{
    BatchHarness harness;
    QProcess creator;
    startCommand(creator, harness.folder(), sectionArguments(4, 16, 10000000),
                 QStringLiteral("--fsize=100000000"));
    QVERIFY(creator.waitForStarted());
    // Woken as it creates the file: the creator reaches its limit within a
    // fraction of a second.
    waitForFileEvents(
        harness.folder(), [&] { return QFileInfo::exists(codeFilePath(harness)); }, 60000);
    const pid_t creatorPid = pid_t(creator.processId());
    ::kill(creatorPid, SIGSTOP);
    QTRY_VERIFY(isStopped(creatorPid));

    // However slowly the creator puts the file back, the waiter waits.
    QProcess waiter;
    startCommand(waiter, harness.folder(),
                 sectionArguments(2, 6, 1000) + QStringList{QStringLiteral("--wait=600")});
    QVERIFY(waiter.waitForStarted());
    // Until the waiting copy has the file open.
    QTRY_VERIFY_WITH_TIMEOUT(hasOpen(waiter.processId(), codeFilePath(harness)), 10000);
    ::kill(creatorPid, SIGCONT);

    QVERIFY(creator.waitForFinished(60000));
    QCOMPARE(creator.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(creator.readAllStandardError()).trimmed(),
             kWriteError + systemWords(EFBIG));
    QVERIFY(waiter.waitForFinished(60000));
    QCOMPARE(QString::fromUtf8(waiter.readAllStandardError()).trimmed(),
             QStringLiteral("生成成功"));
    QCOMPARE(waiter.exitCode(), 0);
    const QByteArray bytes = harness.fileBytes();
    QVERIFY2(bytes.startsWith("==="), bytes.left(40).constData());
    QCOMPARE(codeLines(bytes).size(), 1000);
}

void tst_FileFailures::killedMidBatchLeavesWholeLinesBeforeTheLast()
{
    BatchHarness harness;
    harness.writeFile("earlier content\r\nwithout a last line end");
    const QByteArray before = harness.fileBytes();

    QProcess driver;
    startCommand(driver, harness.folder(), sectionArguments(4, 16, 10000000));
    QVERIFY(driver.waitForStarted());
    // Woken by its writes: the whole batch takes well under a second.
    waitForFileEvents(
        harness.folder(),
        [&] { return QFileInfo(codeFilePath(harness)).size() >= before.size() + 4000000; }, 60000);
    ::kill(pid_t(driver.processId()), SIGKILL);
    QVERIFY(driver.waitForFinished());
    QCOMPARE(driver.exitStatus(), QProcess::CrashExit); // killed, not done

    const QByteArray bytes = harness.fileBytes();
    QVERIFY(bytes.startsWith(before + "\n\n==="));
    // A kill inside a write may cut it short at a page, and with it a line;
    // every line before that one is whole.
    const int cut = bytes.lastIndexOf('\n') + 1;
    QVERIFY2(QRegularExpression(QStringLiteral("^[A-Z0-9]{0,15}$"))
                 .match(QString::fromLatin1(bytes.mid(cut)))
                 .hasMatch(),
             bytes.mid(cut).constData());
    const QList<QByteArray> added = codeLines(bytes.mid(before.size(), cut - before.size()));
    QVERIFY(added.size() > 200000 && added.size() < 10000000);
    const QRegularExpression code(QStringLiteral("^[A-Z0-9]{16}$"));
    for (const QByteArray &line : added)
        QVERIFY2(code.match(QString::fromLatin1(line)).hasMatch(), line);
}

// Under ulimit -v, from ample down to too little for the program to start:
// a batch succeeds, or says it lacks memory and leaves the file as it was;
// never a crash, wherever the allocation that fails happens to be. Below
// the limit at which the program prints its version, the system's loader
// and the libraries' start-up code end it (or, glib's, wait forever) before
// it runs: no promise holds there. Again with the users' locale loaded from a folder (LOCPATH),
// which moves every allocation after it.
void tst_FileFailures::everyAddressSpaceLimitEndsInAMessage()
{
#ifdef __SANITIZE_ADDRESS__
    QSKIP("AddressSanitizer's shadow memory takes terabytes of address space: no limit of a "
          "few hundred megabytes lets the program start");
#endif
    BatchHarness harness;
    const QByteArray earlier = "EARLIER\n";
    const QString locales = QDir(harness.folder()).filePath(QStringLiteral("locales"));
    QVERIFY(QDir().mkpath(locales));
    QProcess localedef;
    localedef.start(QStringLiteral("localedef"),
                    {QStringLiteral("-i"), QStringLiteral("zh_CN"), QStringLiteral("-f"),
                     QStringLiteral("UTF-8"), locales + QStringLiteral("/zh_CN.UTF-8")});
    const bool localeBuilt = localedef.waitForFinished(60000) && localedef.exitCode() == 0;
    for (const bool fromFolder : {false, true}) {
        if (fromFolder && !localeBuilt)
            QSKIP("localedef could not build zh_CN.UTF-8 into a folder");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (fromFolder) {
            environment.insert(QStringLiteral("LOCPATH"), locales);
            environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("zh_CN.UTF-8"));
        }
        int succeeded = 0;
        int refused = 0;
        for (int megabytes = 120; megabytes > 0; --megabytes) {
            const QString limit = QStringLiteral("--as=%1").arg(megabytes * 1000000);
            QProcess version;
            version.setProcessEnvironment(environment);
            startCommand(version, harness.folder(), {QStringLiteral("--version")}, limit);
            // A library's start-up code may wait forever before main once an
            // allocation fails (glib's, for one, on a lock of its own): too
            // little to start, as a loader that gives up is.
            if (!version.waitForFinished(60000)) {
                version.kill();
                version.waitForFinished();
                break;
            }
            if (version.exitStatus() != QProcess::NormalExit || version.exitCode() != 0)
                break; // too little for the program to start

            harness.writeFile(earlier);
            QProcess driver;
            driver.setProcessEnvironment(environment);
            startCommand(driver, harness.folder(), sectionArguments(4, 16, 200000), limit);
            QVERIFY(driver.waitForFinished(60000));
            const QString output = QString::fromUtf8(driver.readAllStandardError()).trimmed();
            const QString row = QStringLiteral("%1 MB%2: %3")
                                    .arg(megabytes)
                                    .arg(fromFolder ? QStringLiteral(", LOCPATH") : QString())
                                    .arg(output);
            QVERIFY2(driver.exitStatus() == QProcess::NormalExit, qPrintable(row));
            if (output == QStringLiteral("生成成功")) {
                QCOMPARE(driver.exitCode(), 0);
                ++succeeded;
            } else {
                QVERIFY2(output == QStringLiteral("内存不足，无法生成这么多优惠码"),
                         qPrintable(row));
                QCOMPARE(driver.exitCode(), 1);
                QCOMPARE(harness.rawFileBytes(), earlier);
                ++refused;
            }
        }
        QVERIFY(succeeded > 0);
        QVERIFY(refused > 0);
    }
}

// A batch that fails in a file that cannot be cut back (append-only, as
// chattr +a makes it) says so beside the write's reason.
void tst_FileFailures::failedPutBackIsSaid()
{
    BatchHarness harness;
    harness.writeFile("EARLIER\n");
    const QString path = codeFilePath(harness);
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+a"), path}) != 0)
        QSKIP("this user or file system cannot make a file append-only (chattr +a)");
    QProcess driver;
    startCommand(driver, harness.folder(), sectionArguments(4, 16, 200000),
                 QStringLiteral("--fsize=2000000"));
    const bool finished = driver.waitForFinished(60000);
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-a"), path});
    QVERIFY(finished);
    QCOMPARE(QString::fromUtf8(driver.readAllStandardError()).trimmed(),
             kWriteError + systemWords(EFBIG) + QStringLiteral("；Code.txt也未能恢复原样"));
    QCOMPARE(driver.exitCode(), 1);
}

// A sync that fails on the second thread must reach the batch, which would
// otherwise report success: the system tells of a failed write to the disk
// only once, to whichever sync comes first.
void tst_FileFailures::backgroundSyncFailureIsKept()
{
    BackgroundSync failing(-1);
    failing.request();
    failing.request();
    QCOMPARE(failing.stop(), systemWords(EBADF));

    QTemporaryFile file;
    QVERIFY(file.open());
    QVERIFY(file.write("ABC\n") == 4);
    BackgroundSync working(file.handle());
    working.request();
    QCOMPARE(working.stop(), QString());
}

QTEST_MAIN(tst_FileFailures)
#include "tst_file_failures.moc"
