#include "background_sync.h"
#include "batch_lines.h"
#include "form_harness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>

#include <csignal>

namespace
{

const QString kWriteError = QStringLiteral("无法写入Code.txt：");

ShownMessage letterAndDigitCodes(FormHarness &harness, const QString &count)
{
    harness.form.lineEdit41->setText(QStringLiteral("16"));
    harness.form.lineEdit42->setText(count);
    return harness.press(harness.form.pushButton4);
}

void checkWriteError(const ShownMessage &shown, const QString &reason)
{
    QCOMPARE(shown.boxes, 1);
    QCOMPARE(shown.title, QStringLiteral("错误"));
    QCOMPARE(shown.text, kWriteError + reason);
    QCOMPARE(shown.icon, QMessageBox::Warning);
}

QString codeFilePath(const FormHarness &harness)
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
    void fullDevice();
    void fileSizeLimitMidBatch();
    void copiesCreatingTheFile();
    void killedMidBatchLeavesWholeLines();
    void backgroundSyncFailureIsKept();
};

void tst_FileFailures::fullDevice()
{
    FormHarness harness;
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), codeFilePath(harness)));
    checkWriteError(letterAndDigitCodes(harness, QStringLiteral("3")),
                    QStringLiteral("No space left on device"));
    QVERIFY(QFileInfo(codeFilePath(harness)).isSymLink());
}

// A size limit set for the driver alone, as a shell's ulimit -f would: the
// write fails (EFBIG) instead of the signal killing the program, and the file
// is put back. The limit bites for root too, unlike permissions.
void tst_FileFailures::fileSizeLimitMidBatch()
{
    FormHarness harness;
    letterAndDigitCodes(harness, QStringLiteral("5"));
    const QByteArray before = harness.rawFileBytes();

    const auto runDriver = [&](const QStringList &limit) {
        QProcess driver;
        driver.setWorkingDirectory(harness.folder());
        driver.start(QStringLiteral("prlimit"),
                     limit + QStringList{QStringLiteral(BATCH_DRIVER), QStringLiteral("4"),
                                         QStringLiteral("16"), QStringLiteral("200000")});
        driver.waitForFinished(60000);
        return std::make_pair(driver.exitStatus() == QProcess::NormalExit ? driver.exitCode() : -1,
                              QString::fromUtf8(driver.readAllStandardOutput()).trimmed());
    };
    // The file may grow by 100 kB only, a fraction of what the batch writes.
    const auto limited =
        runDriver({QStringLiteral("--fsize=%1").arg(before.size() + 100000), QStringLiteral("--")});
    QCOMPARE(limited.first, 1);
    QCOMPARE(limited.second,
             QStringLiteral("错误 ") + kWriteError + QStringLiteral("File too large"));
    QCOMPARE(harness.rawFileBytes(), before);

    const auto unlimited = runDriver({QStringLiteral("--")});
    QCOMPARE(unlimited.second, QStringLiteral("生成结果 生成成功"));
    QCOMPARE(codeLines(harness.fileBytes()).size(), 200005);
}

void tst_FileFailures::copiesCreatingTheFile()
{
    FormHarness harness;
    // Started by one shell, the copies reach the file within a few hundred
    // microseconds of each other.
    const QString one = QStringLiteral("\"%1\" 2 3 2 & ").arg(QStringLiteral(BATCH_DRIVER));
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

void tst_FileFailures::killedMidBatchLeavesWholeLines()
{
    FormHarness harness;
    harness.writeFile("earlier content\r\nwithout a last line end");
    const QByteArray before = harness.fileBytes();

    QProcess driver;
    driver.setWorkingDirectory(harness.folder());
    driver.start(QStringLiteral(BATCH_DRIVER),
                 {QStringLiteral("4"), QStringLiteral("16"), QStringLiteral("10000000")});
    QVERIFY(driver.waitForStarted());
    // Watched closely: the whole batch takes well under a second.
    QElapsedTimer waited;
    waited.start();
    while (QFileInfo(codeFilePath(harness)).size() < before.size() + 4000000 &&
           waited.elapsed() < 60000)
        QThread::usleep(500);
    // Stopped first, the process is killed between two of its own steps,
    // wherever those are; a kill inside the kernel's copy of one write is
    // the kernel's to make whole or not.
    const pid_t pid = pid_t(driver.processId());
    ::kill(pid, SIGSTOP);
    QTRY_VERIFY(isStopped(pid));
    ::kill(pid, SIGKILL);
    QVERIFY(driver.waitForFinished());
    QCOMPARE(driver.exitStatus(), QProcess::CrashExit); // killed, not done

    const QByteArray bytes = harness.fileBytes();
    QVERIFY(bytes.startsWith(before + "\n\n==="));
    QVERIFY(bytes.endsWith('\n'));
    const QList<QByteArray> added = codeLines(bytes.mid(before.size()));
    QVERIFY(added.size() > 200000 && added.size() < 10000000);
    const QRegularExpression code(QStringLiteral("^[A-Z0-9]{16}$"));
    for (const QByteArray &line : added)
        QVERIFY2(code.match(QString::fromLatin1(line)).hasMatch(), line);
}

// A sync that fails on the second thread must reach the batch, which would
// otherwise report success: the system tells of a failed write to the disk
// only once, to whichever sync comes first.
void tst_FileFailures::backgroundSyncFailureIsKept()
{
    BackgroundSync failing(-1);
    failing.request();
    failing.request();
    QCOMPARE(failing.stop(), QStringLiteral("Bad file descriptor"));

    QTemporaryFile file;
    QVERIFY(file.open());
    QVERIFY(file.write("ABC\n") == 4);
    BackgroundSync working(file.handle());
    working.request();
    QCOMPARE(working.stop(), QString());
}

QTEST_MAIN(tst_FileFailures)
#include "tst_file_failures.moc"
