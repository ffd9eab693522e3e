// Code.txt as other programs leave it: other copies of the generator, a
// program holding it open, a folder or a read-only file in its place. The
// other programs are real processes; these cases are the same on every
// platform, Windows included.
#include "batch_lines.h"
#include "command_line.h"
#include "command_process.h"
#include "form_harness.h"
#include "platform.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <cerrno>

namespace
{

const QString kWriteError = QStringLiteral("无法写入Code.txt：");
const QString kBusy = QStringLiteral("Code.txt正被其他程序使用，请稍后重试");
// How long a batch waits for another holder of the file.
constexpr int kBatchWaitMs = 5000;

// Written out here, not taken from the code under test.
#ifdef Q_OS_WIN
const QByteArray kExpectedLineEnd = "\r\n";
#else
const QByteArray kExpectedLineEnd = "\n";
#endif

ShownMessage letterAndDigitCodes(FormHarness &harness, const QString &count)
{
    harness.form.lineEdit41->setText(QStringLiteral("16"));
    harness.form.lineEdit42->setText(count);
    return harness.press(harness.form.pushButton4);
}

// The write-error message with the system's reason, whose words differ
// between systems.
void checkWriteError(const ShownMessage &shown)
{
    QCOMPARE(shown.title, QStringLiteral("错误"));
    QCOMPARE(shown.icon, QMessageBox::Warning);
    QVERIFY2(shown.text.startsWith(kWriteError), qPrintable(shown.text));
    QVERIFY2(shown.text.size() > kWriteError.size(), "the system's reason is missing");
}

QString codeFilePath(const FormHarness &harness)
{
    return QDir(harness.folder()).filePath(QStringLiteral("Code.txt"));
}

QString besideTests(const char *relativePath)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromUtf8(relativePath));
}

// Another copy of the generator, the command, running one batch in folder.
} // namespace

class tst_SharedFile : public QObject
{
    Q_OBJECT

private slots:
    void lineEndsInTheBytes();
    void folderNamedCodeTxt();
    void readOnlyFile();
    void heldOpenByAnotherProgram();
    void lockedByAnotherProgram_data();
    void lockedByAnotherProgram();
    void newFileIsTheCreatorsAlone();
    void openMessageBlocksNobody();
    void twoProcessesShareOneFile();
    void byteOrderMarks_data();
    void byteOrderMarks();
};

void tst_SharedFile::lineEndsInTheBytes()
{
    FormHarness harness;
    const QStringList threeCodes = sectionArguments(1, 5, 3);
    QCOMPARE(runCommand(harness.folder(), threeCodes).exitCode, 0);
    QCOMPARE(runCommand(harness.folder(), threeCodes).exitCode, 0);

    const QString end = QRegularExpression::escape(QString::fromLatin1(kExpectedLineEnd));
    const QString block = QStringLiteral("===\\d{4}(-\\d\\d){5}===%1([A-Z]{5}%1){3}").arg(end);
    const QRegularExpression twoBlocks(QStringLiteral("^%1%2%2%1$").arg(block, end));
    const QByteArray bytes = harness.rawFileBytes();
    QVERIFY2(twoBlocks.match(QString::fromLatin1(bytes)).hasMatch(), bytes.constData());
}

void tst_SharedFile::folderNamedCodeTxt()
{
    FormHarness harness;
    QVERIFY(QDir(harness.folder()).mkdir(QStringLiteral("Code.txt")));
    const ShownMessage shown = letterAndDigitCodes(harness, QStringLiteral("3"));
    checkWriteError(shown);
#ifndef Q_OS_WIN
    QCOMPARE(shown.text, kWriteError + systemWords(EISDIR));
#endif
    QVERIFY(QFileInfo(codeFilePath(harness)).isDir());
    QVERIFY(QDir(codeFilePath(harness)).isEmpty());

    // Once the cause is gone, the next batch works.
    QVERIFY(QDir(harness.folder()).rmdir(QStringLiteral("Code.txt")));
    QCOMPARE(letterAndDigitCodes(harness, QStringLiteral("3")).text, QStringLiteral("生成成功"));
    QCOMPARE(codeLines(harness.fileBytes()).size(), 3);
}

void tst_SharedFile::readOnlyFile()
{
    FormHarness harness;
    letterAndDigitCodes(harness, QStringLiteral("2"));
    const QByteArray before = harness.rawFileBytes();
    const QString path = codeFilePath(harness);
    // On Windows this sets the read-only attribute.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    {
        QFile probe(path);
        if (probe.open(QIODevice::Append)) {
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
            QSKIP("this user writes through a read-only file (root, or root under Wine)");
        }
    }

    checkWriteError(letterAndDigitCodes(harness, QStringLiteral("2")));
    QCOMPARE(harness.rawFileBytes(), before);

    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    QCOMPARE(letterAndDigitCodes(harness, QStringLiteral("2")).text, QStringLiteral("生成成功"));
    QCOMPARE(codeLines(harness.fileBytes()).size(), 4);
}

// A program that holds the file and shares nothing, as a spreadsheet does on
// Windows: the batch waits for it, then says the file is busy and leaves it
// as it was.
void tst_SharedFile::heldOpenByAnotherProgram()
{
    FormHarness harness;
    letterAndDigitCodes(harness, QStringLiteral("2"));
    const QByteArray before = harness.rawFileBytes();

    QProcess holder;
    holder.start(besideTests(FILE_HOLDER), {QDir::toNativeSeparators(codeFilePath(harness))});
    QVERIFY(holder.waitForReadyRead(60000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));

    const QStringList twoCodes = sectionArguments(4, 16, 2);
    const CommandRun busy = runCommand(harness.folder(), twoCodes);
    QCOMPARE(busy.exitCode, 1);
    QCOMPARE(busy.output, kBusy);
    QVERIFY2(busy.elapsedMs >= kBatchWaitMs, qPrintable(QString::number(busy.elapsedMs)));

    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(60000));
    QCOMPARE(holder.exitCode(), 0);
    // Only now can anyone read the file again.
    QCOMPARE(harness.rawFileBytes(), before);
    const CommandRun done = runCommand(harness.folder(), twoCodes);
    QCOMPARE(done.output, QStringLiteral("生成成功"));
    QCOMPARE(codeLines(harness.fileBytes()).size(), 4);
}

void tst_SharedFile::lockedByAnotherProgram_data()
{
    QTest::addColumn<int>("stop"); // 0: none, 1: Escape, 2: 取消, on the progress window
    QTest::addColumn<QString>("outcome");
    QTest::newRow("waited for, then busy") << 0 << kBusy;
    QTest::newRow("Escape while waiting") << 1 << QStringLiteral("已取消，已生成0个");
    QTest::newRow("取消 while waiting") << 2 << QStringLiteral("已取消，已生成0个");
}

// Another holder of the lock that a batch takes: the batch waits, says the
// file is busy, or is stopped from its progress window at once; the file is
// left as it was, and is written once the lock is released.
void tst_SharedFile::lockedByAnotherProgram()
{
    QFETCH(int, stop);
    QFETCH(QString, outcome);
    FormHarness harness;
    letterAndDigitCodes(harness, QStringLiteral("2"));
    const QByteArray before = harness.fileBytes();

    QFile other(codeFilePath(harness));
    QVERIFY(other.open(QIODevice::ReadWrite));
    QVERIFY(platform::tryLockFile(other));
    QTimer stopper;
    if (stop == 0) {
        harness.form.batches().environment().lockTimeoutMs = 300;
    } else {
        harness.form.batches().setProgressDelay(0);
        QObject::connect(&stopper, &QTimer::timeout, [&] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                auto *progress = qobject_cast<QProgressDialog *>(window);
                if (!progress || !progress->isVisible())
                    continue;
                if (stop == 1)
                    QTest::keyClick(progress, Qt::Key_Escape);
                else
                    progress->findChild<QPushButton *>()->click();
                stopper.stop();
            }
        });
        stopper.start(10);
    }
    const ShownMessage shown = letterAndDigitCodes(harness, QStringLiteral("2"));
    QCOMPARE(shown.title, stop == 0 ? QStringLiteral("错误") : QStringLiteral("生成结果"));
    QCOMPARE(shown.text, outcome);
    QCOMPARE(shown.icon, stop == 0 ? QMessageBox::Warning : QMessageBox::Information);
    QCOMPARE(harness.fileBytes(), before);

    platform::unlockFile(other);
    QCOMPARE(letterAndDigitCodes(harness, QStringLiteral("2")).text, QStringLiteral("生成成功"));
}

// The copy that creates Code.txt holds it before any other copy can open it,
// so that a new file always begins with its creator's header.
void tst_SharedFile::newFileIsTheCreatorsAlone()
{
    FormHarness harness;
    const int created = platform::createLockedFile(QStringLiteral("Code.txt"));
#ifndef Q_OS_WIN
    if (created < 0)
        QSKIP("this file system makes no unnamed files; files are created, then locked");
#endif
    QVERIFY(created >= 0);
    QFile creator;
    QVERIFY(creator.open(created, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle));

    const CommandRun other = runCommand(harness.folder(), sectionArguments(1, 3, 2));
    QCOMPARE(other.exitCode, 1);
    QCOMPARE(other.output, kBusy);
    QCOMPARE(harness.rawFileBytes(), QByteArray());
}

void tst_SharedFile::openMessageBlocksNobody()
{
    FormHarness harness;
    harness.form.lineEdit21->setText(QStringLiteral("8"));
    harness.form.lineEdit22->setText(QStringLiteral("3"));
    CommandRun other;
    const ShownMessage shown =
        harness.closeMessagesDuring([&] { harness.form.pushButton2->click(); },
                                    [&] {
                                        // Another copy runs a whole batch while this one's message
                                        // is up.
                                        other =
                                            runCommand(harness.folder(), sectionArguments(2, 8, 2));
                                    });
    QCOMPARE(shown.text, QStringLiteral("生成成功"));
    QCOMPARE(other.exitCode, 0);
    QCOMPARE(other.output, QStringLiteral("生成成功"));
    QCOMPARE(codeLines(harness.fileBytes()).size(), 5);
}

void tst_SharedFile::twoProcessesShareOneFile()
{
    FormHarness harness;
    // Two copies, many batches each, into a space of 1000 codes that they
    // exhaust together; the first round begins the file.
    const int rounds = 15;
    int blocks = 0; // a batch that writes no code leaves no header
    for (int round = 0; round < rounds; ++round) {
        QProcess first, second;
        for (QProcess *process : {&first, &second}) {
            startCommand(*process, harness.folder(), sectionArguments(2, 3, 40));
        }
        for (QProcess *process : {&first, &second}) {
            QVERIFY(process->waitForFinished(120000));
            // Success, or once the space runs out, exhaustion: never an error.
            const QString output = QString::fromUtf8(process->readAllStandardError());
            QVERIFY2(process->exitCode() == kExitSuccess || process->exitCode() == kExitExhausted,
                     qPrintable(output));
            if (!output.contains(QStringLiteral("已生成0个")))
                ++blocks;
        }
    }

    const QByteArray bytes = harness.fileBytes();
    const QString stamp = QStringLiteral("===\\d{4}(-\\d\\d){5}===\\n");
    const QRegularExpression wellFormed(
        QStringLiteral("^%1(\\d{3}\\n)*(\\n\\n%1(\\d{3}\\n)*)*$").arg(stamp));
    QVERIFY(wellFormed.match(QString::fromLatin1(bytes)).hasMatch());
    QVERIFY(blocks < 2 * rounds); // the space ran out
    QCOMPARE(bytes.count("==="), 2 * blocks);
    const QList<QByteArray> codes = codeLines(bytes);
    QCOMPARE(codes.size(), 1000);
    QCOMPARE(QSet<QByteArray>(codes.begin(), codes.end()).size(), 1000);
}

void tst_SharedFile::byteOrderMarks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("exitCode");
    // Every code of three digits but one, as an editor may save them.
    QByteArray codes;
    for (int code = 0; code < 1000; ++code) {
        if (code != 123)
            codes += QByteArray::number(code).rightJustified(3, '0') + "\r\n";
    }
    QTest::newRow("UTF-8, matched past its mark")
        << QByteArray("\xEF\xBB\xBF") + codes << QStringLiteral("不重复的优惠码已用尽，已生成1个")
        << int(kExitExhausted);
    const auto wide =
        [](const QByteArray &mark, const char *encoding) {
            QByteArray bytes = mark;
            for (char c : QByteArray("000\r\n"))
                bytes += mark.startsWith('\xFF')
                             ? QByteArray(1, c) + QByteArray(mark.size() - 1, '\0')
                             : QByteArray(mark.size() - 1, '\0') + QByteArray(1, c);
            QTest::newRow(encoding)
                << bytes
                << kWriteError + QStringLiteral("它是%1编码的文本，请另存为UTF-8或ANSI编码后重试")
                                     .arg(QLatin1String(encoding).left(6))
                << int(kExitFailure);
        };
    // Without a mark, known by its zero bytes.
    QTest::newRow("UTF-16LE without a byte-order mark")
        << QByteArray("A\0B\0\n\0", 6)
        << kWriteError + QStringLiteral("它是UTF-16编码的文本，请另存为UTF-8或ANSI编码后重试")
        << int(kExitFailure);
    wide(QByteArray("\xFF\xFE"), "UTF-16LE");
    wide(QByteArray("\xFE\xFF"), "UTF-16BE");
    wide(QByteArray("\xFF\xFE\0\0", 4), "UTF-32LE");
    wide(QByteArray("\0\0\xFE\xFF", 4), "UTF-32BE");
}

// A file that begins with a byte-order mark: UTF-8 is read past it; a text of
// two or four bytes a character is left exactly as it is.
void tst_SharedFile::byteOrderMarks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, output);
    QFETCH(int, exitCode);
    FormHarness harness;
    harness.writeFile(bytes);

    const CommandRun run = runCommand(harness.folder(), sectionArguments(2, 3, 5));
    QCOMPARE(run.output, output);
    QCOMPARE(run.exitCode, exitCode);
    const QByteArray after = harness.rawFileBytes();
    QVERIFY(after.startsWith(bytes));
    if (exitCode == kExitFailure)
        QCOMPARE(after, bytes);
    else
        QCOMPARE(codeLines(after.mid(bytes.size()).replace(kExpectedLineEnd, "\n")),
                 QList<QByteArray>{"123"});
}

QTEST_MAIN(tst_SharedFile)
#include "tst_shared_file.moc"
