// The counter's window driven by keys: scans in a burst, verdicts, an undo no scan can confirm, a
// file held by a batch, problems shown at once, a window that keeps its size.
#include "application_setup.h"
#include "batch_harness.h"
#include "ledger_records.h"
#include "open_files.h"
#include "redeem_window.h"
#include "window_keys.h"

#include <QApplication>

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <algorithm>

class tst_RedeemWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void burstOfScans();
    void scansAfterAClick_data();
    void scansAfterAClick();
    void verdictGrowsWithTheWindow_data();
    void verdictGrowsWithTheWindow();
    void verdicts_data();
    void verdicts();
    void undoArmedThenConfirmed();
    void scanDisarmsUndo();
    void scanWhileABatchHoldsTheFile();
    void problemsShownAtOnce_data();
    void problemsShownAtOnce();
    void sizeKeptWhateverItShows();
    void dialogInChinese();
};

namespace
{

// A file of codes, and the window over it in the harness's folder.
QList<QByteArray> writeCodes(BatchHarness &harness, int count)
{
    QList<QByteArray> codes;
    QByteArray file = "===2026-03-07-09-05-02===\n";
    for (int i = 0; i < count; ++i) {
        codes << QByteArray("SCAN") + QByteArray::number(100000 + i);
        file += codes.last() + "\n";
    }
    // Codes with a check symbol (of A to Z, the last letter).
    file += "\n\n===2026-03-07-09-05-03===\nKDGZYFPX\nUUBKOHGN\nEGJJCLKM\nJBQUCKWU\n";
    harness.writeFile(file);
    return codes;
}

// The keys a barcode scanner types: the code's characters, then Enter,
// all queued at once as the window system queues them.
void queueScan(QWidget *field, const QByteArray &code)
{
    for (const char c : code) {
        const QString text = QString(QLatin1Char(c));
        const int key = int(text.toUpper().at(0).unicode());
        QCoreApplication::postEvent(field,
                                    new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
        QCoreApplication::postEvent(field,
                                    new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
    }
    QCoreApplication::postEvent(field,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
    QCoreApplication::postEvent(field,
                                new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier));
}

} // namespace

using namespace window_keys;

void tst_RedeemWindow::initTestCase()
{
    // The window's remembered size goes to a folder of the tests'.
    QStandardPaths::setTestModeEnabled(true);
    settings().clear();
    // As the counter's program does; tools/dev installs Qt's Chinese texts.
    QVERIFY(installChineseQtTexts());
}

// Twenty scans queued before the first is served: every keystroke lands in
// the field it was meant for, and every code is redeemed once, newest first.
void tst_RedeemWindow::burstOfScans()
{
    BatchHarness harness;
    const QList<QByteArray> codes = writeCodes(harness, 20);
    RedeemWindow window(QStringLiteral("Code.txt"));
    waitOpened(window);
    QCOMPARE(QApplication::focusWidget(), window.codeField);
    // Its own icon, from the resources, at the sizes a title bar or taskbar asks for.
    const QIcon icon = window.windowIcon();
    QVERIFY(!icon.isNull());
    for (int size : {16, 32, 48, 256})
        QCOMPARE(icon.pixmap(size, size).size(), QSize(size, size));
    for (const QByteArray &code : codes)
        queueScan(window.codeField, code);
    QTRY_COMPARE_WITH_TIMEOUT(window.history->count(), 20, 60000);
    for (int i = 0; i < 20; ++i)
        QVERIFY2(window.history->item(i)->text().endsWith(QString::fromLatin1(codes[19 - i])),
                 qPrintable(window.history->item(i)->text()));
    QCOMPARE(window.verdictLabel->text(), QStringLiteral("核销成功"));
    QCOMPARE(window.codeLabel->text(), QString::fromLatin1(codes.last()));
    QVERIFY(window.codeField->text().isEmpty());
    QVERIFY(window.countLabel->text().contains(QStringLiteral("20")));
    QCOMPARE(ledgerRecords(harness.folder()).size(), 20);
#ifdef Q_OS_LINUX
    // Between scans the window holds the file not open: the shop may move it.
    QVERIFY(!hasOpen(QCoreApplication::applicationPid(),
                     QDir(harness.folder()).filePath(QStringLiteral("Code.txt"))));
#endif
}

void tst_RedeemWindow::scansAfterAClick_data()
{
    QTest::addColumn<QString>("clicked"); // a widget's object name
    for (const char *name :
         {"verdictLabel", "codeLabel", "timeLabel", "countLabel", "fileLabel", "history"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// A click anywhere in the window, then a scan typed as the window system
// delivers keys (to whatever has the focus): the scan is answered, every
// time.
void tst_RedeemWindow::scansAfterAClick()
{
    QFETCH(QString, clicked);
    BatchHarness harness;
    const QList<QByteArray> codes = writeCodes(harness, 3);
    RedeemWindow window(QStringLiteral("Code.txt"));
    waitOpened(window);
    typeCode(window, QString::fromLatin1(codes[0])); // something to show, and to list
    auto *widget = window.findChild<QWidget *>(clicked);
    QVERIFY(widget);
    for (const QByteArray &code : codes.mid(1)) {
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QWidget *focused = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QTest::keyClicks(focused, QString::fromLatin1(code));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window,
                        Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(window.pending(), 0, 60000);
        QCOMPARE(window.verdictLabel->text(), QStringLiteral("核销成功"));
        QCOMPARE(window.codeLabel->text(), QString::fromLatin1(code));
    }
    QCOMPARE(window.history->count(), 3);
}

void tst_RedeemWindow::verdictGrowsWithTheWindow_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1366x768") << QSize(1366, 768);
    QTest::newRow("1920x1080") << QSize(1920, 1080);
}

// The verdict, in the success colour or the refusals' red, is at least a
// tenth of the window's height, whatever size the window is given.
void tst_RedeemWindow::verdictGrowsWithTheWindow()
{
    QFETCH(QSize, size);
    BatchHarness harness;
    const QList<QByteArray> codes = writeCodes(harness, 1);
    RedeemWindow window(QStringLiteral("Code.txt"));
    window.resize(size);
    waitOpened(window);
    QTRY_COMPARE(window.size(), size);
    typeCode(window, QString::fromLatin1(codes[0]));
    QVERIFY(window.verdictLabel->styleSheet().contains(QStringLiteral("#1b7f2a")));
    QVERIFY2(QFontInfo(window.verdictLabel->font()).pixelSize() >= size.height() / 10,
             qPrintable(QString::number(QFontInfo(window.verdictLabel->font()).pixelSize())));
    typeCode(window, QStringLiteral("SCAN999999"));
    QCOMPARE(window.verdictLabel->text(), QStringLiteral("未发放"));
    QVERIFY(window.verdictLabel->styleSheet().contains(QStringLiteral("#c0161b")));
}

void tst_RedeemWindow::verdicts_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("shown"); // the code as shown under it
    QTest::newRow("issued, as a person types it")
        << QStringLiteral("scan 100001") << QStringLiteral("核销成功")
        << QStringLiteral("SCAN100001");
    QTest::newRow("not issued") << QStringLiteral("SCAN999999") << QStringLiteral("未发放")
                                << QStringLiteral("SCAN999999");
    QTest::newRow("a wrong check symbol")
        << QStringLiteral("KDGZYFPA") << QStringLiteral("校验符不对（可能输错）")
        << QStringLiteral("KDGZYFPA");
    QTest::newRow("two symbols swapped")
        << QStringLiteral("KDGZYFXP") << QStringLiteral("校验符不对（可能输错）")
        << QStringLiteral("KDGZYFXP");
    QTest::newRow("of no batch's form")
        << QStringLiteral("ABC") << QStringLiteral("格式不对") << QStringLiteral("ABC");
}

// Each verdict as the window shows it, with the code as read and the time;
// a used code says when; a batch written while the window is open counts.
void tst_RedeemWindow::verdicts()
{
    QFETCH(QString, typed);
    QFETCH(QString, verdict);
    QFETCH(QString, shown);
    BatchHarness harness;
    writeCodes(harness, 3);
    RedeemWindow window(QStringLiteral("Code.txt"));
    waitOpened(window);
    QVERIFY(window.fileLabel->text().contains(QStringLiteral("Code.txt")));
    typeCode(window, typed);
    QCOMPARE(window.verdictLabel->text(), verdict);
    QCOMPARE(window.codeLabel->text(), shown);
    QVERIFY(!window.timeLabel->text().isEmpty());
    const bool redeemed = verdict == QStringLiteral("核销成功");
    QCOMPARE(window.history->count(), redeemed ? 1 : 0);
    QCOMPARE(ledgerRecords(harness.folder()).size(), redeemed ? 1 : 0);
    if (!redeemed)
        return;
    // Scanned again at once: a double read, the same success, no record.
    typeCode(window, typed);
    QCOMPARE(window.verdictLabel->text(), QStringLiteral("刚刚已核销"));
    QVERIFY(window.verdictLabel->styleSheet().contains(QStringLiteral("#1b7f2a")));
    QCOMPARE(ledgerRecords(harness.folder()).size(), 1);
    // At another till: used, and when.
    RedeemWindow other(QStringLiteral("Code.txt"));
    waitOpened(other);
    typeCode(other, typed);
    QVERIFY2(other.verdictLabel->text().startsWith(QStringLiteral("已使用（")),
             qPrintable(other.verdictLabel->text()));
    QFile file(QDir(harness.folder()).filePath(QStringLiteral("Code.txt")));
    QVERIFY(file.open(QIODevice::Append));
    file.write("\n\n===2026-03-08-10-00-00===\nSCAN999999\n");
    file.close();
    typeCode(window, QStringLiteral("SCAN999999"));
    QCOMPARE(window.verdictLabel->text(), QStringLiteral("核销成功"));
    QCOMPARE(ledgerRecords(harness.folder()).size(), 2);
}

// Alt+Z arms the undo, shown with the code; a second Alt+Z reverses the
// last redemption by a record of its own, and the code can be redeemed again.
void tst_RedeemWindow::undoArmedThenConfirmed()
{
    BatchHarness harness;
    writeCodes(harness, 2);
    RedeemWindow window(QStringLiteral("Code.txt"));
    waitOpened(window);
    typeCode(window, QStringLiteral("SCAN100000"));
    QVERIFY(window.undoButton->isEnabled());
    QTest::keyClick(window.codeField, Qt::Key_Z, Qt::AltModifier);
    QVERIFY(window.undoArmed());
    QVERIFY2(window.undoLabel->text().contains(QStringLiteral("SCAN100000")),
             qPrintable(window.undoLabel->text()));
    QCOMPARE(ledgerRecords(harness.folder()).size(), 1);
    QTest::keyClick(window.codeField, Qt::Key_Z, Qt::AltModifier);
    QTRY_COMPARE_WITH_TIMEOUT(window.pending(), 0, 60000);
    QCOMPARE(window.verdictLabel->text(), QStringLiteral("已撤销核销"));
    QCOMPARE(window.history->count(), 0);
    QVERIFY(!window.undoButton->isEnabled());
    QVERIFY(window.undoLabel->text().isEmpty());
    typeCode(window, QStringLiteral("SCAN100000"));
    QCOMPARE(window.verdictLabel->text(), QStringLiteral("核销成功"));
    const QList<LedgerRecord> records = ledgerRecords(harness.folder());
    QCOMPARE(records.size(), 3);
    QCOMPARE(records[1].action, LedgerRecord::Action::Undone);
}

// The next customer's scan arrives while an undo waits for its
// confirmation: the scan is redeemed, the undo dropped, and no Enter of it
// confirms anything.
void tst_RedeemWindow::scanDisarmsUndo()
{
    BatchHarness harness;
    const QList<QByteArray> codes = writeCodes(harness, 2);
    RedeemWindow window(QStringLiteral("Code.txt"));
    waitOpened(window);
    typeCode(window, QString::fromLatin1(codes[0]));
    QTest::keyClick(window.codeField, Qt::Key_Z, Qt::AltModifier);
    QVERIFY(window.undoArmed());
    queueScan(window.codeField, codes[1]);
    QTRY_COMPARE_WITH_TIMEOUT(window.history->count(), 2, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(window.pending(), 0, 60000);
    QVERIFY(!window.undoArmed());
    QCOMPARE(window.verdictLabel->text(), QStringLiteral("核销成功"));
    const QList<LedgerRecord> records = ledgerRecords(harness.folder());
    QCOMPARE(records.size(), 2);
    for (const LedgerRecord &record : records)
        QCOMPARE(record.action, LedgerRecord::Action::Redeemed);
    // Armed again, it is the scanned code's undo.
    QTest::keyClick(window.codeField, Qt::Key_Z, Qt::AltModifier);
    QVERIFY(window.undoLabel->text().contains(QString::fromLatin1(codes[1])));
}

// A batch holds the file: the scan waits, saying so, the window answers
// keys meanwhile, and the code is answered once the batch lets go.
void tst_RedeemWindow::scanWhileABatchHoldsTheFile()
{
    BatchHarness harness;
    writeCodes(harness, 2);
    RedeemWindow window(QStringLiteral("Code.txt"));
    waitOpened(window);
    QProcess holder;
    holder.start(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(FILE_HOLDER)),
        {QDir::toNativeSeparators(QDir(harness.folder()).filePath(QStringLiteral("Code.txt")))});
    QVERIFY(holder.waitForReadyRead(60000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
    QTest::keyClicks(window.codeField, QStringLiteral("SCAN100001"));
    QTest::keyClick(window.codeField, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(window.verdictLabel->text(), QStringLiteral("正在等待…"), 60000);
    // Not frozen: keys still land in the field.
    QTest::keyClicks(window.codeField, QStringLiteral("SCAN"));
    QCOMPARE(window.codeField->text(), QStringLiteral("SCAN"));
    QCOMPARE(window.pending(), 1);
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(60000));
    QTRY_COMPARE_WITH_TIMEOUT(window.pending(), 0, 60000);
    QCOMPARE(window.verdictLabel->text(), QStringLiteral("核销成功"));
    QCOMPARE(ledgerRecords(harness.folder()).size(), 1);
}

void tst_RedeemWindow::problemsShownAtOnce_data()
{
    QTest::addColumn<QByteArray>("ledger"); // none when null
    QTest::addColumn<bool>("codeFile");
    QTest::addColumn<QString>("said"); // a part of the problem
    QByteArray utf16 = "\xFF\xFE";
    for (const char c : QByteArray("SCAN100000\t"))
        utf16 += QByteArray(1, c) + QByteArray(1, '\0');
    QTest::newRow("no code file") << QByteArray() << false << QStringLiteral("Code.txt");
    QTest::newRow("a UTF-16 ledger") << utf16 << true << QStringLiteral("UTF-16");
}

// A file or ledger that cannot be used is said when the window opens, in
// red, before any customer's code; a scan then shows the problem again,
// never the verdict before it.
void tst_RedeemWindow::problemsShownAtOnce()
{
    QFETCH(QByteArray, ledger);
    QFETCH(bool, codeFile);
    QFETCH(QString, said);
    BatchHarness harness;
    if (codeFile)
        writeCodes(harness, 2);
    if (!ledger.isNull()) {
        QFile file(QDir(harness.folder()).filePath(QStringLiteral("Code.redeemed.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ledger);
    }
    RedeemWindow window(QStringLiteral("Code.txt"));
    waitOpened(window);
    QVERIFY2(window.verdictLabel->text().contains(said), qPrintable(window.verdictLabel->text()));
    QVERIFY(window.verdictLabel->styleSheet().contains(QStringLiteral("#c0161b")));
    typeCode(window, QStringLiteral("SCAN100000"));
    QVERIFY2(window.verdictLabel->text().contains(said), qPrintable(window.verdictLabel->text()));
    QCOMPARE(window.history->count(), 0);
    QCOMPARE(ledgerRecords(harness.folder()).size(), 0);
}

// Whatever it shows (10,000 pasted characters, a long path), the window
// keeps the size it was given, its verdict inside it; a new window opens
// at the size the last one was closed at.
void tst_RedeemWindow::sizeKeptWhateverItShows()
{
    BatchHarness harness;
    writeCodes(harness, 2);
    QStringList folders;
    for (int i = 0; i < 8; ++i)
        folders << QStringLiteral("很长的文件夹名称").repeated(3);
    const QString deep = folders.join(QLatin1Char('/'));
    QVERIFY(QDir(harness.folder()).mkpath(deep));
    QVERIFY(QFile::copy(QDir(harness.folder()).filePath(QStringLiteral("Code.txt")),
                        QDir(harness.folder()).filePath(deep + QStringLiteral("/Code.txt"))));
    {
        RedeemWindow window(deep + QStringLiteral("/Code.txt"));
        window.resize(600, 500);
        waitOpened(window);
        const QSize size = window.size();
        QVERIFY(window.fileLabel->text().contains(QStringLiteral("…")));
        window.codeField->setText(QStringLiteral("A").repeated(10000));
        QTest::keyClick(window.codeField, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(window.pending(), 0, 60000);
        QCOMPARE(window.verdictLabel->text(), QStringLiteral("格式不对"));
        QTest::qWait(0);
        QCOMPARE(window.size(), size);
        QVERIFY(window.codeLabel->text().size() < 1000);
        QVERIFY(window.rect().contains(window.verdictLabel->geometry()));
        window.resize(640, 480);
        QTRY_COMPARE(window.size(), QSize(640, 480));
        window.close();
    }
    RedeemWindow again(QStringLiteral("Code.txt"));
    waitOpened(again);
    QCOMPARE(again.size(), QSize(640, 480));
}

// Alt+O's dialog speaks Chinese, as the window does; cancelled, it leaves
// the file and the session's list as they were.
void tst_RedeemWindow::dialogInChinese()
{
#ifdef Q_OS_WIN
    QSKIP("Windows' own dialog, in the system's language, which no timer here can close");
#endif
    BatchHarness harness;
    writeCodes(harness, 2);
    RedeemWindow window(QStringLiteral("Code.txt"));
    waitOpened(window);
    typeCode(window, QStringLiteral("SCAN100000"));
    QStringList buttons;
    QTimer closer;
    closer.setInterval(10);
    connect(&closer, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            buttons << button->text();
        dialog->reject();
    });
    closer.start();
    QTest::keyClick(window.codeField, Qt::Key_O, Qt::AltModifier);
    closer.stop();
    QVERIFY(!buttons.isEmpty());
    // Each button's words in Chinese characters, whatever they say.
    for (const QString &text : buttons) {
        const bool chinese = std::any_of(text.begin(), text.end(), [](QChar c) {
            return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF;
        });
        QVERIFY2(chinese, qPrintable(buttons.join(QLatin1Char('|'))));
    }
    QCOMPARE(window.codeFile(), QStringLiteral("Code.txt"));
    QCOMPARE(window.history->count(), 1);
}

QTEST_MAIN(tst_RedeemWindow)
#include "tst_redeem_window.moc"
