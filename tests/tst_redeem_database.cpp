// The counter's window against the ledger's database, driven by keys: no code file at the till, a
// server away said in red, the database chosen by keys and kept.
#include "batch_harness.h"
#include "batch_lines.h"
#include "command_process.h"
#include "database_server.h"
#include "ledger_records.h"
#include "redeem_window.h"
#include "window_keys.h"

#include <QApplication>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QSettings>

#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <memory>

class tst_RedeemDatabase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void redeemsByKeys_data();
    void redeemsByKeys();
    void serverAwayKeepsTheCode();
    void lostAnswerRetriedByEnter();
    void databaseChosenByKeys();
    void addressRefusedAtStart();

private:
    // A ledger database with codes published from a file of the test's; its address.
    QString publishedLedger(const QByteArray &file);

    DatabaseServer m_server;
    int m_databases = 0;
};

namespace
{

const QByteArray kCodes = "===2026-03-07-09-05-02===\nSCAN100000\nSCAN100001\nSCAN100002\n"
                          "\n\n===2026-03-07-09-05-03===\nKDGZYFPX\nUUBKOHGN\nEGJJCLKM\nJBQUCKWU\n";

} // namespace

using namespace window_keys;

void tst_RedeemDatabase::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    settings().clear();
    QString why;
    QVERIFY2(m_server.start(why), qPrintable(why));
}

QString tst_RedeemDatabase::publishedLedger(const QByteArray &file)
{
    const QString name = QStringLiteral("window%1").arg(++m_databases);
    QString why;
    if (!m_server.createLedger(name, why))
        qWarning("%s", qPrintable(why));
    BatchHarness issuer;
    issuer.writeFile(file);
    const CommandRun run =
        runCommand(issuer.folder(), {QStringLiteral("--publish"),
                                     QStringLiteral("--ledger=") + m_server.address(name)});
    if (run.exitCode != 0)
        qWarning("%s", qPrintable(run.output));
    return m_server.address(name);
}

void tst_RedeemDatabase::redeemsByKeys_data()
{
    QTest::addColumn<bool>("database");
    QTest::newRow("the file's ledger") << false;
    QTest::newRow("a database ledger") << true;
}

// Redeemed, used, undone by Alt+Z twice, a mistyped code told, whichever
// ledger the window serves; with a database, no code file at the till and
// the header naming the database without its password.
void tst_RedeemDatabase::redeemsByKeys()
{
    QFETCH(bool, database);
    BatchHarness till;
    QString ledger;
    std::unique_ptr<RedeemWindow> window;
    if (database) {
        ledger = publishedLedger(kCodes);
        QString withPassword = ledger;
        withPassword.replace(
            QStringLiteral("owner@"),
            QStringLiteral("owner:%1@").arg(QLatin1String(DatabaseServer::kOwnerPassword)));
        window = std::make_unique<RedeemWindow>(QStringLiteral("Code.txt"), withPassword);
    } else {
        till.writeFile(kCodes);
        settings().remove(QStringLiteral("ledger")); // no database kept from before
        window = std::make_unique<RedeemWindow>(QStringLiteral("Code.txt"), QString());
    }
    waitOpened(*window);
    QCOMPARE(window->verdictLabel->text(), QString());
    if (database) {
        QVERIFY2(window->fileLabel->toolTip() == ledger, qPrintable(window->fileLabel->toolTip()));
        QVERIFY(window->fileLabel->text().startsWith(QStringLiteral("核销数据库：")));
        QVERIFY(!window->fileLabel->text().contains(QLatin1String(DatabaseServer::kOwnerPassword)));
    } else {
        QVERIFY(window->fileLabel->text().startsWith(QStringLiteral("优惠码文件：")));
    }

    typeCode(*window, QStringLiteral("scan 100001"));
    QCOMPARE(window->verdictLabel->text(), QStringLiteral("核销成功"));
    QCOMPARE(window->codeLabel->text(), QStringLiteral("SCAN100001"));
    // Scanned again at once: a double read, the same success, no record.
    typeCode(*window, QStringLiteral("SCAN100001"));
    QCOMPARE(window->verdictLabel->text(), QStringLiteral("刚刚已核销"));
    typeCode(*window, QStringLiteral("KDGZYFPA"));
    QCOMPARE(window->verdictLabel->text(), QStringLiteral("校验符不对（可能输错）"));
    QCOMPARE(window->history->count(), 1);

    QTest::keyClick(window->codeField, Qt::Key_Z, Qt::AltModifier);
    QVERIFY(window->undoArmed());
    QTest::keyClick(window->codeField, Qt::Key_Z, Qt::AltModifier);
    QTRY_COMPARE_WITH_TIMEOUT(window->pending(), 0, 60000);
    QCOMPARE(window->verdictLabel->text(), QStringLiteral("已撤销核销"));
    QCOMPARE(window->history->count(), 0);
    const QStringList recorded = {QStringLiteral("已核销"), QStringLiteral("已撤销")};
    if (database) {
        QCOMPARE(m_server.column(QUrl(ledger).path().mid(1),
                                 QStringLiteral("SELECT action FROM coupon.records ORDER BY seq")),
                 recorded);
        QVERIFY(QDir(till.folder()).entryList(QDir::Files).isEmpty());
    } else {
        QStringList actions;
        for (const LedgerRecord &record : ledgerRecords(till.folder()))
            actions << (record.action == LedgerRecord::Action::Redeemed ? QStringLiteral("已核销")
                                                                        : QStringLiteral("已撤销"));
        QCOMPARE(actions, recorded);
    }
}

// The answer to a redemption lost twice over (the record committed, the
// connection cut on the way back, and again on the retry): the window says
// it does not know, keeps the code, and Enter, asking with the same request,
// is told the same success, 核销成功, the code in the list to undo.
void tst_RedeemDatabase::lostAnswerRetriedByEnter()
{
    const QString ledger = publishedLedger(kCodes);
    const QString database = QUrl(ledger).path().mid(1);
    QProcess cutter;
    const QString through = m_server.throughReplyCutter(cutter, database, 2);
    QVERIFY(!through.isEmpty());
    BatchHarness till;
    RedeemWindow window(QStringLiteral("Code.txt"), through);
    waitOpened(window);
    typeCode(window, QStringLiteral("SCAN100002"));
    QVERIFY2(window.verdictLabel->text().contains(QStringLiteral("不知是否已记下")),
             qPrintable(window.verdictLabel->text()));
    QCOMPARE(window.codeField->text(), QStringLiteral("SCAN100002"));
    QTest::keyClick(window.codeField, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(window.pending(), 0, 60000);
    QCOMPARE(window.verdictLabel->text(), QStringLiteral("核销成功"));
    QCOMPARE(window.history->count(), 1);
    QCOMPARE(m_server.column(database, QStringLiteral("SELECT count(*) FROM coupon.records")),
             QStringList{QStringLiteral("1")});
    cutter.kill();
    cutter.waitForFinished();
}

// The server away: the window says so in red at once, never frozen,
// keeps the typed code for a retry, and Enter redeems it once the server
// is back.
void tst_RedeemDatabase::serverAwayKeepsTheCode()
{
    const QString ledger = publishedLedger(kCodes);
    BatchHarness till;
    RedeemWindow window(QStringLiteral("Code.txt"), ledger);
    waitOpened(window);
    QVERIFY(m_server.stop());
    QTest::keyClicks(window.codeField, QStringLiteral("SCAN100002"));
    QTest::keyClick(window.codeField, Qt::Key_Return);
    // Answered on the counter's thread: the window shows it is checking.
    QCOMPARE(window.verdictLabel->text(), QStringLiteral("正在核对…"));
    QTRY_COMPARE_WITH_TIMEOUT(window.pending(), 0, 60000);
    QVERIFY2(window.verdictLabel->text().startsWith(QStringLiteral("无法连接核销数据库：")),
             qPrintable(window.verdictLabel->text()));
    QVERIFY(window.verdictLabel->styleSheet().contains(QStringLiteral("#c0161b")));
    QCOMPARE(window.codeField->text(), QStringLiteral("SCAN100002"));
    QCOMPARE(window.codeField->selectedText(), QStringLiteral("SCAN100002"));
    QVERIFY(m_server.restart());
    QTest::keyClick(window.codeField, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(window.pending(), 0, 60000);
    QCOMPARE(window.verdictLabel->text(), QStringLiteral("核销成功"));

    // No server at all from the start: said at the opening, in red.
    RedeemWindow nowhere(QStringLiteral("Code.txt"),
                         QStringLiteral("postgresql://owner@127.0.0.1:%1/x").arg(freePort()));
    waitOpened(nowhere);
    QVERIFY2(nowhere.verdictLabel->text().startsWith(QStringLiteral("无法连接核销数据库：")),
             qPrintable(nowhere.verdictLabel->text()));
}

// Alt+D takes an address, which the window keeps (without its password)
// for its next start; an empty one goes back to the code file's ledger.
void tst_RedeemDatabase::databaseChosenByKeys()
{
    const QString ledger = publishedLedger(kCodes);
    BatchHarness till;
    till.writeFile(kCodes);
    {
        RedeemWindow window(QStringLiteral("Code.txt"));
        waitOpened(window);
        QVERIFY(window.fileLabel->text().startsWith(QStringLiteral("优惠码文件：")));
        QString answer = ledger;
        answer.replace(
            QStringLiteral("owner@"),
            QStringLiteral("owner:%1@").arg(QLatin1String(DatabaseServer::kOwnerPassword)));
        QTimer typist;
        typist.setInterval(10);
        connect(&typist, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            dialog->setTextValue(answer);
            dialog->accept();
        });
        typist.start();
        QTest::keyClick(window.codeField, Qt::Key_D, Qt::AltModifier);
        typist.stop();
        waitOpened(window);
        QCOMPARE(window.fileLabel->toolTip(), ledger);
        typeCode(window, QStringLiteral("SCAN100000"));
        QCOMPARE(window.verdictLabel->text(), QStringLiteral("核销成功"));
        QCOMPARE(settings().value(QStringLiteral("ledger")).toString(), ledger);
    }
    {
        RedeemWindow window(QStringLiteral("Code.txt"));
        waitOpened(window);
        QCOMPARE(window.fileLabel->toolTip(), ledger);
        typeCode(window, QStringLiteral("SCAN100000"));
        QVERIFY(window.verdictLabel->text().startsWith(QStringLiteral("已使用（")));
        QTimer typist;
        typist.setInterval(10);
        connect(&typist, &QTimer::timeout, [&] {
            if (auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget())) {
                dialog->setTextValue(QString());
                dialog->accept();
            }
        });
        typist.start();
        QTest::keyClick(window.codeField, Qt::Key_D, Qt::AltModifier);
        typist.stop();
        QTRY_VERIFY(!window.verdictLabel->text().startsWith(QStringLiteral("正在读取")));
        QVERIFY(window.fileLabel->text().startsWith(QStringLiteral("优惠码文件：")));
        // The file's own ledger: the code is fresh there.
        typeCode(window, QStringLiteral("SCAN100000"));
        QCOMPARE(window.verdictLabel->text(), QStringLiteral("核销成功"));
        QVERIFY(!settings().contains(QStringLiteral("ledger")));
    }
}

// The program refuses a --ledger that is no database's address before any
// window opens (exit 2, its usage on standard error); --help is no error,
// and needs no display, nor does --version.
void tst_RedeemDatabase::addressRefusedAtStart()
{
    const QString redeem =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(COUPON_REDEEM));
    QProcess program;
    program.start(redeem, {QStringLiteral("--ledger=Code.redeemed.txt")});
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 2);
    QVERIFY(program.readAllStandardError().contains("--ledger=postgresql://"));
    // --help and --version need no display: none is given to them here.
    QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
    for (const QString &display : {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("DISPLAY"),
                                   QStringLiteral("WAYLAND_DISPLAY")})
        bare.remove(display);
    program.setProcessEnvironment(bare);
    program.start(redeem, {QStringLiteral("--help")});
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(program.readAllStandardOutput().contains("--ledger=postgresql://"));
    program.start(redeem, {QStringLiteral("--version")});
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(program.readAllStandardOutput().startsWith("coupon-redeem "));
}

QTEST_MAIN(tst_RedeemDatabase)
#include "tst_redeem_database.moc"
