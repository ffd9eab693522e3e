// The counter's window driven by keys: scans in a burst, used and unknown codes, an undo.
#include "batch_harness.h"
#include "ledger_file.h"
#include "redeem_window.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

class tst_RedeemWindow : public QObject
{
    Q_OBJECT

private slots:
    void burstOfScans();
    void verdictsOfTypedCodes();
    void undoAfterConfirmation();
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

int ledgerRecords(const BatchHarness &harness)
{
    QFile file(QDir(harness.folder()).filePath(QStringLiteral("Code.redeemed.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    int records = 0;
    for (const QByteArray &line : file.readAll().split('\n'))
        records +=
            LedgerFile::recordOf(std::string_view(line.constData(), std::size_t(line.size()))) ? 1
                                                                                               : 0;
    return records;
}

} // namespace

// Twenty scans queued before the first is served: every keystroke lands in
// the field it was meant for, and every code is redeemed once, newest first.
void tst_RedeemWindow::burstOfScans()
{
    BatchHarness harness;
    const QList<QByteArray> codes = writeCodes(harness, 20);
    RedeemWindow window(QStringLiteral("Code.txt"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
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
    QCOMPARE(ledgerRecords(harness), 20);
}

// A used code says when; an unknown one is 未发放; Enter on an empty field
// does nothing; the code is shown as read; a batch written meanwhile counts.
void tst_RedeemWindow::verdictsOfTypedCodes()
{
    BatchHarness harness;
    const QList<QByteArray> codes = writeCodes(harness, 3);
    RedeemWindow window(QStringLiteral("Code.txt"));
    window.show();
    QVERIFY(window.fileLabel->text().contains(QStringLiteral("Code.txt")));
    QTest::keyClicks(window.codeField, QStringLiteral("scan 100001"));
    QTest::keyClick(window.codeField, Qt::Key_Return);
    QCOMPARE(window.verdictLabel->text(), QStringLiteral("核销成功"));
    QCOMPARE(window.codeLabel->text(), QStringLiteral("SCAN100001"));
    QTest::keyClicks(window.codeField, QStringLiteral("SCAN100001"));
    QTest::keyClick(window.codeField, Qt::Key_Return);
    QVERIFY2(window.verdictLabel->text().startsWith(QStringLiteral("已使用（")),
             qPrintable(window.verdictLabel->text()));
    QTest::keyClicks(window.codeField, QStringLiteral("SCAN999999"));
    QTest::keyClick(window.codeField, Qt::Key_Return);
    QCOMPARE(window.verdictLabel->text(), QStringLiteral("未发放"));
    QTest::keyClick(window.codeField, Qt::Key_Return);
    QCOMPARE(window.verdictLabel->text(), QStringLiteral("未发放"));
    QCOMPARE(window.history->count(), 1);
    QCOMPARE(ledgerRecords(harness), 1);

    // A batch added while the window is open is seen at the next code.
    QFile file(QDir(harness.folder()).filePath(QStringLiteral("Code.txt")));
    QVERIFY(file.open(QIODevice::Append));
    file.write("\n\n===2026-03-08-10-00-00===\nSCAN999999\n");
    file.close();
    QTest::keyClicks(window.codeField, QStringLiteral("SCAN999999"));
    QTest::keyClick(window.codeField, Qt::Key_Return);
    QCOMPARE(window.verdictLabel->text(), QStringLiteral("核销成功"));
}

// Alt+Z asks first; confirmed, the last redemption is reversed by a record
// of its own, and the code can be redeemed again.
void tst_RedeemWindow::undoAfterConfirmation()
{
    BatchHarness harness;
    writeCodes(harness, 2);
    RedeemWindow window(QStringLiteral("Code.txt"));
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClicks(window.codeField, QStringLiteral("SCAN100000"));
    QTest::keyClick(window.codeField, Qt::Key_Return);
    QVERIFY(window.undoButton->isEnabled());
    QString asked;
    QTimer confirmer;
    confirmer.setInterval(5);
    connect(&confirmer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            asked = box->text();
            box->button(QMessageBox::Yes)->click();
        }
    });
    confirmer.start();
    QTest::keyClick(window.codeField, Qt::Key_Z, Qt::AltModifier);
    confirmer.stop();
    QVERIFY2(asked.contains(QStringLiteral("SCAN100000")), qPrintable(asked));
    QCOMPARE(window.verdictLabel->text(), QStringLiteral("已撤销核销"));
    QCOMPARE(window.history->count(), 0);
    QVERIFY(!window.undoButton->isEnabled());
    QTest::keyClicks(window.codeField, QStringLiteral("SCAN100000"));
    QTest::keyClick(window.codeField, Qt::Key_Return);
    QCOMPARE(window.verdictLabel->text(), QStringLiteral("核销成功"));
    QCOMPARE(ledgerRecords(harness), 3);
}

QTEST_MAIN(tst_RedeemWindow)
#include "tst_redeem_window.moc"
