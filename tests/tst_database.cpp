// The ledger in a PostgreSQL database many tills share, through the real command against a real
// server of the suite's own: published once, redeemed once however raced, cut or refused.
#include "batch_harness.h"
#include "batch_lines.h"
#include "command_line.h"
#include "command_process.h"
#include "database_server.h"
#include "ledger_records.h"
#include "typed_forms.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QUrl>

#include <memory>

#ifdef Q_OS_UNIX
#include <csignal>
#include <unistd.h>
#endif

class tst_Database : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void typedForms_data();
    void typedForms();
    void manyLookAlikes_data();
    void manyLookAlikes();
    void publishOnceAndAfterEachBatch();
    void batchPublishesItself();
    void tillsRoleOnlyAppends();
    void racingTills_data();
    void racingTills();
    void controlBytesInTypedLines_data();
    void controlBytesInTypedLines();
    void recordHeldByAnotherTill();
    void publishingLockHeld();
    void lostAnswerRetried();
    void serverStoppedMidRedemption_data();
    void serverStoppedMidRedemption();
    void statementAfterALostConnectionFails();
#ifdef Q_OS_UNIX
    // Not yet run under Wine since it waits for a held lock.
    void publisherKilledMidTransaction();
#endif
    void verifiedTls();
    void unreachable_data();
    void unreachable();
#ifdef Q_OS_UNIX
    // A signal, as Linux stops a program; Ctrl+C in a console is tst_console's.
    void stoppedWhileConnecting();
#endif

private:
    // A database of its own for a test, its tables made; its address.
    QString freshLedger();

    DatabaseServer m_server;
    int m_databases = 0;
};

namespace
{

QString ledgerOption(const QString &address)
{
    return QStringLiteral("--ledger=") + address;
}

// The database an address names.
QString databaseOf(const QString &address)
{
    return QUrl(address).path().mid(1);
}

// A batch of count codes run with the ledger, so publishing itself; its
// first code, or nothing when it failed.
QString publishedBatch(const BatchHarness &harness, const QString &ledger, int count)
{
    const CommandRun run =
        runCommand(harness.folder(), sectionArguments(4, 12, count) << ledgerOption(ledger));
    const QList<QByteArray> codes = codeLines(harness.fileBytes());
    return run.exitCode == 0 && !codes.isEmpty() ? QString::fromLatin1(codes.first()) : QString();
}

} // namespace

void tst_Database::initTestCase()
{
    QString why;
    QVERIFY2(m_server.start(why), qPrintable(why));
}

QString tst_Database::freshLedger()
{
    const QString name = QStringLiteral("ledger%1").arg(++m_databases);
    QString why;
    if (!m_server.createLedger(name, why))
        qWarning("%s", qPrintable(why));
    return m_server.address(name);
}

void tst_Database::typedForms_data()
{
    typed_forms::addRows();
}

// The same typed forms as the file ledger's, looked up in the database
// the file was published to, with no copy of the file at the till.
void tst_Database::typedForms()
{
    QFETCH(QString, typed);
    QFETCH(QString, answer);
    QFETCH(int, exitCode);
    const QString ledger = freshLedger();
    BatchHarness issuer;
    issuer.writeFile(typed_forms::kFile);
    QCOMPARE(
        runCommand(issuer.folder(), {QStringLiteral("--publish"), ledgerOption(ledger)}).exitCode,
        0);
    BatchHarness till; // no Code.txt here
    const CommandRun run =
        runCommand(till.folder(), {QStringLiteral("--redeem"), ledgerOption(ledger), typed});
    QVERIFY2(
        QRegularExpression(QStringLiteral("^%1\\n$").arg(answer)).match(run.answers).hasMatch(),
        qPrintable(run.answers + run.output));
    QCOMPARE(run.exitCode, exitCode);
    const QString database = databaseOf(ledger);
    const QStringList recorded =
        m_server.column(database, QStringLiteral("SELECT code FROM coupon.records"));
    QCOMPARE(recorded.size(), exitCode == kExitSuccess ? 1 : 0);
    if (!recorded.isEmpty())
        QVERIFY(run.answers.startsWith(recorded.first() + QLatin1Char('\t')));
    QVERIFY(!QFileInfo::exists(QDir(till.folder()).filePath(QStringLiteral("Code.redeemed.txt"))));
}

void tst_Database::manyLookAlikes_data()
{
    QTest::addColumn<bool>("database");
    QTest::newRow("the file's ledger") << false;
    QTest::newRow("a database ledger") << true;
}

// Hundreds of issued codes read alike loosely (an alphabet of look-alikes,
// dashed and not): the code as typed is the one redeemed, whichever was
// issued last.
void tst_Database::manyLookAlikes()
{
    QFETCH(bool, database);
    BatchHarness harness;
    const QStringList lookAlikes = {QStringLiteral("--alphabet=0O"), QStringLiteral("--length=8"),
                                    QStringLiteral("--count=256")};
    QCOMPARE(runCommand(harness.folder(), lookAlikes + QStringList{QStringLiteral("--dashes=1")})
                 .exitCode,
             0);
    QCOMPARE(runCommand(harness.folder(), lookAlikes).exitCode, 0);
    const QList<QByteArray> codes = codeLines(harness.fileBytes());
    QCOMPARE(codes.size(), 512);
    const QString typed = QString::fromLatin1(codes[255]); // the dashed batch's last
    QStringList arguments = {QStringLiteral("--redeem"), typed};
    if (database) {
        const QString ledger = freshLedger();
        QCOMPARE(runCommand(harness.folder(), {QStringLiteral("--publish"), ledgerOption(ledger)})
                     .exitCode,
                 0);
        arguments << ledgerOption(ledger);
    }
    const CommandRun run = runCommand(harness.folder(), arguments);
    QVERIFY2(run.answers.startsWith(typed + QStringLiteral("\t已核销\t")),
             qPrintable(run.answers + run.output));
    QCOMPARE(run.exitCode, 0);
}

// Every code of the file's whole batches goes in, with its ledger's
// records, once: again it adds nothing, after a new batch just that batch.
void tst_Database::publishOnceAndAfterEachBatch()
{
    const QString ledger = freshLedger();
    const QString database = databaseOf(ledger);
    BatchHarness harness;
    const QList<QStringList> batches = {
        sectionArguments(1, 8, 300),
        sectionArguments(2, 10, 300),
        {QStringLiteral("--section=3"), QStringLiteral("--length=12"), QStringLiteral("--dashes=2"),
         QStringLiteral("--count=300"), QStringLiteral("--check-symbol")},
        {QStringLiteral("--section=4"), QStringLiteral("--length=10"),
         QStringLiteral("--count=300"), QStringLiteral("--prefix=VIP-"),
         QStringLiteral("--suffix=.x"), QStringLiteral("--no-look-alikes")},
        {QStringLiteral("--alphabet=ab#\\7"), QStringLiteral("--length=12"),
         QStringLiteral("--count=300")}};
    for (const QStringList &batch : batches)
        QCOMPARE(runCommand(harness.folder(), batch).exitCode, 0);
    QList<QByteArray> codes = codeLines(harness.fileBytes());
    // A redemption and its undo in the file's own ledger, another standing.
    QCOMPARE(
        runCommand(harness.folder(), {QStringLiteral("--redeem"), QString::fromLatin1(codes[0]),
                                      QString::fromLatin1(codes[1])})
            .exitCode,
        0);
    QCOMPARE(
        runCommand(harness.folder(), {QStringLiteral("--unredeem"), QString::fromLatin1(codes[1])})
            .exitCode,
        0);

    const auto published = [&] {
        QStringList all =
            m_server.column(database, QStringLiteral("SELECT code FROM coupon.codes"));
        all.sort();
        return all;
    };
    QStringList expected;
    for (const QByteArray &code : codes)
        expected << QString::fromLatin1(code);
    expected.sort();
    for (int time = 0; time < 2; ++time) {
        const CommandRun run =
            runCommand(harness.folder(), {QStringLiteral("--publish"), ledgerOption(ledger)});
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        QCOMPARE(published(), expected);
        QCOMPARE(m_server.column(database, QStringLiteral("SELECT count(*) FROM coupon.batches")),
                 QStringList{QStringLiteral("5")});
        QCOMPARE(m_server.column(database, QStringLiteral("SELECT count(*) FROM coupon.records")),
                 QStringList{QStringLiteral("3")});
    }
    // The file ledger's history holds at the tills: used, undone.
    BatchHarness till;
    const CommandRun verified =
        runCommand(till.folder(), {QStringLiteral("--verify"), ledgerOption(ledger),
                                   QString::fromLatin1(codes[0]), QString::fromLatin1(codes[1])});
    QCOMPARE(verified.exitCode, int(kExitUsed));
    QVERIFY2(
        verified.answers.contains(QString::fromLatin1(codes[0]) + QStringLiteral("\t已使用\t")),
        qPrintable(verified.answers));
    QVERIFY2(
        verified.answers.contains(QString::fromLatin1(codes[1]) + QStringLiteral("\t已发放\t")),
        qPrintable(verified.answers));

    QCOMPARE(runCommand(harness.folder(), sectionArguments(4, 9, 200)).exitCode, 0);
    const CommandRun after =
        runCommand(harness.folder(), {QStringLiteral("--publish"), ledgerOption(ledger)});
    QCOMPARE(after.exitCode, 0);
    expected.clear();
    for (const QByteArray &code : codeLines(harness.fileBytes()))
        expected << QString::fromLatin1(code);
    expected.sort();
    QCOMPARE(published(), expected);
    QCOMPARE(m_server.column(database, QStringLiteral("SELECT count(*) FROM coupon.batches")),
             QStringList{QStringLiteral("6")});

    // Another file whose batch repeats a code already there, and one of its
    // own: the new code goes in, the old one stays as it was.
    BatchHarness other;
    other.writeFile("===2026-03-07-09-05-02===\n" + codes[5] + "\nNEWCODE0\n");
    const CommandRun repeated =
        runCommand(other.folder(), {QStringLiteral("--publish"), ledgerOption(ledger)});
    QVERIFY2(repeated.exitCode == 0, qPrintable(repeated.output));
    expected << QStringLiteral("NEWCODE0");
    expected.sort();
    QCOMPARE(published(), expected);
}

// A batch run with a database ledger publishes itself once written; one
// that cannot keeps its codes in the file and says how to publish them.
void tst_Database::batchPublishesItself()
{
    const QString ledger = freshLedger();
    const QString database = databaseOf(ledger);
    BatchHarness harness;
    const CommandRun run =
        runCommand(harness.folder(), sectionArguments(4, 12, 500) << ledgerOption(ledger));
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    QCOMPARE(m_server.column(database, QStringLiteral("SELECT count(*) FROM coupon.codes")),
             QStringList{QStringLiteral("500")});

    const QString nowhere = QStringLiteral("postgresql://owner@127.0.0.1:%1/x").arg(freePort());
    const CommandRun refused =
        runCommand(harness.folder(), sectionArguments(4, 12, 200) << ledgerOption(nowhere));
    QCOMPARE(refused.exitCode, int(kExitFailure));
    QCOMPARE(codeLines(harness.fileBytes()).size(), 700);
    QVERIFY2(refused.output.contains(QStringLiteral("--publish")), qPrintable(refused.output));
}

// The grants --create-ledger prints let a till's role read codes and append
// redemptions, nothing more; a hostile note and code are text, and the
// till's password is never shown.
void tst_Database::tillsRoleOnlyAppends()
{
    const QString ledger = freshLedger();
    const QString database = databaseOf(ledger);
    const CommandRun again =
        runCommand(QDir::tempPath(), {QStringLiteral("--create-ledger"), ledgerOption(ledger)});
    QCOMPARE(again.exitCode, 0);
    const QString role = QStringLiteral("till_%1").arg(m_databases);
    QString grants = again.answers;
    grants.replace(QStringLiteral("coupon_till"), role);
    grants.replace(QStringLiteral("请换成收银台的密码"), QStringLiteral("till-secret-9Z"));
    QVERIFY(m_server.run(database, grants));

    BatchHarness harness;
    const QString code = publishedBatch(harness, ledger, 20);
    QVERIFY(!code.isEmpty());
    QString till = ledger;
    till.replace(QStringLiteral("owner@"), role + QStringLiteral(":till-secret-9Z@"));
    const QString hostile = QStringLiteral("'; DROP TABLE coupon.codes; --");
    const CommandRun redeemed =
        runCommand(harness.folder(), {QStringLiteral("--redeem"), ledgerOption(till),
                                      QStringLiteral("--note=") + hostile, code, hostile});
    QCOMPARE(redeemed.exitCode, int(kExitNotIssued));
    QVERIFY2(redeemed.answers.startsWith(code + QStringLiteral("\t已核销\t")),
             qPrintable(redeemed.answers));
    QVERIFY(redeemed.answers.contains(hostile + QStringLiteral("\t格式不对\n")));
    QCOMPARE(m_server.column(database, QStringLiteral("SELECT note FROM coupon.records")),
             QStringList{hostile});
    QCOMPARE(m_server.column(database, QStringLiteral("SELECT recorded_by FROM coupon.records")),
             QStringList{role});
    QCOMPARE(m_server.column(database, QStringLiteral("SELECT count(*) FROM coupon.codes")),
             QStringList{QStringLiteral("20")});
    // A failure's words name the address without its password.
    m_server.stop();
    const CommandRun away =
        runCommand(harness.folder(), {QStringLiteral("--redeem"), ledgerOption(till), code});
    QVERIFY(m_server.restart());
    QCOMPARE(away.exitCode, int(kExitFailure));
    QVERIFY(
        !(away.output + away.answers + redeemed.output).contains(QStringLiteral("till-secret")));

    // As the till: reading and the record's function only.
    DatabaseConnection asTill(till);
    std::vector<DatabaseConnection::Row> rows;
    QVERIFY2(asTill.run("SELECT count(*) FROM coupon.codes", {}, &rows),
             qPrintable(asTill.errorString()));
    for (const char *sql :
         {"UPDATE coupon.records SET note = 'x'", "DELETE FROM coupon.records",
          "DELETE FROM coupon.codes", "UPDATE coupon.codes SET header = 'x'",
          "INSERT INTO coupon.codes VALUES ('A', 'A', 'x')",
          "INSERT INTO coupon.records (code, seq, action, time, host, note, request) "
          "VALUES ('A', 9, '已核销', 'x', 'x', 'x', gen_random_uuid())",
          "TRUNCATE coupon.records"}) {
        QVERIFY2(!asTill.run(sql), sql);
        QCOMPARE(asTill.sqlState(), QByteArray("42501")); // insufficient privilege
    }
    // Nor may the owner change a record: appended only.
    QByteArray state;
    QVERIFY(!m_server.run(database, QStringLiteral("DELETE FROM coupon.records"), &state));
    QCOMPARE(state, QByteArray("42501"));
}

void tst_Database::racingTills_data()
{
    QTest::addColumn<bool>("undo");
    // The database's default isolation, which the tills' sessions must not take.
    QTest::addColumn<QString>("isolation");
    QTest::newRow("redeem") << false << QString();
    QTest::newRow("unredeem") << true << QString();
    QTest::newRow("redeem, repeatable read by default")
        << false << QStringLiteral("repeatable read");
    QTest::newRow("redeem, serializable by default") << false << QStringLiteral("serializable");
}

// Twenty tills redeeming one code at the same moment, each on its own
// connection: exactly one is told 已核销, the others 已使用, and one record
// stands; the same for twenty undoing it.
void tst_Database::racingTills()
{
    QFETCH(bool, undo);
    QFETCH(QString, isolation);
    const QString ledger = freshLedger();
    const QString database = databaseOf(ledger);
    if (!isolation.isEmpty())
        QVERIFY(m_server.run(database,
                             QStringLiteral("ALTER DATABASE %1 SET default_transaction_isolation "
                                            "= '%2'")
                                 .arg(database, isolation)));
    BatchHarness harness;
    const QString code = publishedBatch(harness, ledger, 10);
    QVERIFY(!code.isEmpty());
    if (undo)
        QCOMPARE(
            runCommand(harness.folder(), {QStringLiteral("--redeem"), ledgerOption(ledger), code})
                .exitCode,
            0);
    constexpr int kTills = 20;
    const QStringList till = {undo ? QStringLiteral("--unredeem") : QStringLiteral("--redeem"),
                              ledgerOption(ledger), code};
    QList<QStringList> tills;
    for (int i = 0; i < kTills; ++i)
        tills << till;
    // With a default isolation of the database's own, every till is held
    // at its insert until all have read that the code has no record yet:
    // all but one then lose, and must read again to see who won.
    DatabaseConnection holder(m_server.address(database));
    if (!isolation.isEmpty()) {
        QVERIFY(holder.run("BEGIN"));
        QVERIFY(holder.run("LOCK TABLE coupon.records IN SHARE ROW EXCLUSIVE MODE"));
    }
    const QStringList outputs = startedTogether(harness.folder(), tills, [&] {
        if (isolation.isEmpty())
            return;
        const QString held =
            QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                           "AND query LIKE '%coupon.record(%' AND pid <> pg_backend_pid()");
        QTRY_COMPARE_WITH_TIMEOUT(m_server.column(database, held),
                                  QStringList{QString::number(kTills)}, 120000);
        QVERIFY(holder.run("ROLLBACK"));
    });
    QCOMPARE(outputs.size(), kTills);
    const QString won = code + (undo ? QStringLiteral("\t已撤销\t") : QStringLiteral("\t已核销\t"));
    const QString lost = code + (undo ? QStringLiteral("\t未使用") : QStringLiteral("\t已使用\t"));
    int winners = 0;
    for (const QString &output : outputs) {
        winners += output.count(won);
        QVERIFY2(output.contains(won) || output.contains(lost), qPrintable(output));
    }
    QCOMPARE(winners, 1);
    // No till's statement left running on the server once every till has
    // its answer (a loser that never saw the winner would loop there).
    QCOMPARE(m_server.column(database,
                             QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE "
                                            "state = 'active' AND query LIKE '%coupon.record(%' "
                                            "AND pid <> pg_backend_pid()")),
             QStringList{QStringLiteral("0")});
    QCOMPARE(m_server.column(database, QStringLiteral("SELECT count(*) FROM coupon.records")),
             QStringList{undo ? QStringLiteral("2") : QStringLiteral("1")});
}

// The publishing lock held by another session (any role may take an
// advisory lock, a till's too): --publish waits as long as --wait says, then
// says so, the database unchanged; let go, it publishes.
void tst_Database::publishingLockHeld()
{
    const QString ledger = freshLedger();
    const QString database = databaseOf(ledger);
    BatchHarness harness;
    QCOMPARE(runCommand(harness.folder(), sectionArguments(4, 12, 10)).exitCode, 0);
    DatabaseConnection holder(m_server.address(database));
    QVERIFY(holder.run("SELECT pg_advisory_lock(hashtext('coupon.publish'))"));
    const QStringList publish = {QStringLiteral("--publish"), ledgerOption(ledger),
                                 QStringLiteral("--wait=1")};
    const CommandRun waited = runCommand(harness.folder(), publish);
    QCOMPARE(waited.exitCode, int(kExitFailure));
    QVERIFY2(waited.output.contains(QStringLiteral("占着发布锁")), qPrintable(waited.output));
    QCOMPARE(m_server.column(database, QStringLiteral("SELECT count(*) FROM coupon.codes")),
             QStringList{QStringLiteral("0")});
    holder.close();
    const CommandRun published = runCommand(harness.folder(), publish);
    QVERIFY2(published.exitCode == 0, qPrintable(published.output));
    QCOMPARE(m_server.column(database, QStringLiteral("SELECT count(*) FROM coupon.codes")),
             QStringList{QStringLiteral("10")});
}

// A code's record held by another till's open transaction: the till waits
// a few seconds, then says so truthfully, and its request is never recorded
// later, when the holder lets go.
void tst_Database::recordHeldByAnotherTill()
{
    const QString ledger = freshLedger();
    const QString database = databaseOf(ledger);
    BatchHarness harness;
    const QString code = publishedBatch(harness, ledger, 10);
    QVERIFY(!code.isEmpty());
    DatabaseConnection holder(m_server.address(database));
    QVERIFY(holder.run("BEGIN"));
    QVERIFY(holder.run("INSERT INTO coupon.records (code, seq, action, time, host, note, request) "
                       "VALUES ($1, 1, '已核销', '2026-01-01 00:00:00', 'other', '', "
                       "gen_random_uuid())",
                       {code.toUtf8()}));
    const CommandRun run =
        runCommand(harness.folder(), {QStringLiteral("--redeem"), ledgerOption(ledger), code});
    QCOMPARE(run.exitCode, int(kExitFailure));
    QVERIFY2(run.answers.isEmpty(), qPrintable(run.answers));
    QVERIFY2(run.output.contains(QStringLiteral("正被另一台收银台核销，未记下")),
             qPrintable(run.output));
    QVERIFY(holder.run("ROLLBACK"));
    holder.close();
    QCOMPARE(m_server.column(database, QStringLiteral("SELECT count(*) FROM coupon.records")),
             QStringList{QStringLiteral("0")});
    QCOMPARE(m_server.column(database, QStringLiteral("SELECT count(*) FROM pg_stat_activity "
                                                      "WHERE query LIKE '%coupon.record(%' "
                                                      "AND pid <> pg_backend_pid()")),
             QStringList{QStringLiteral("0")});
}

void tst_Database::controlBytesInTypedLines_data()
{
    QTest::addColumn<QString>("ledger"); // "file", or a database
    QTest::addColumn<QStringList>("shape");
    QTest::newRow("the file's ledger, without a shape") << QStringLiteral("file") << QStringList();
    QTest::newRow("the file's ledger, by the batch's shape")
        << QStringLiteral("file")
        << QStringList{QStringLiteral("--section=4"), QStringLiteral("--length=12")};
    QTest::newRow("a database ledger") << QString() << QStringList();
}

// A typed line holding a NUL or another control byte is 格式不对, shown
// without the byte, and every line after it is answered in order: no
// redemption is made and left unreported.
void tst_Database::controlBytesInTypedLines()
{
    QFETCH(QString, ledger);
    QFETCH(QStringList, shape);
    BatchHarness harness;
    QStringList arguments = QStringList{QStringLiteral("--redeem")} + shape;
    QString code;
    if (ledger.isEmpty()) {
        ledger = freshLedger();
        code = publishedBatch(harness, ledger, 10);
        arguments << ledgerOption(ledger);
    } else {
        QCOMPARE(runCommand(harness.folder(), sectionArguments(4, 12, 10)).exitCode, 0);
        code = QString::fromLatin1(codeLines(harness.fileBytes()).first());
    }
    QVERIFY(!code.isEmpty());
    const QByteArray input = QByteArray("AB\0CD\n", 6) + code.toLatin1() + "\nX\x01Y\n";
    QProcess till;
    startCommand(till, harness.folder(), arguments);
    till.write(input);
    till.closeWriteChannel();
    QVERIFY(till.waitForFinished(60000));
    QCOMPARE(till.exitCode(), int(kExitNotIssued));
    const QByteArray answers = till.readAllStandardOutput();
    QVERIFY2(!answers.contains('\0') && !answers.contains('\x01'), answers.toHex().constData());
    const QStringList lines =
        QString::fromUtf8(answers.constData(), answers.size()).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 4); // three answers, then nothing after the last line end
    QCOMPARE(lines[0], QStringLiteral("AB\uFFFDCD\t格式不对"));
    QVERIFY2(lines[1].startsWith(code + QStringLiteral("\t已核销\t")), qPrintable(lines[1]));
    QCOMPARE(lines[2], QStringLiteral("X\uFFFDY\t格式不对"));
}

// The answer to a record lost on its way back, after the server committed
// it: the till's retry of the same request is told 已核销, not 已使用, and
// one record stands; the same for an undo.
void tst_Database::lostAnswerRetried()
{
    const QString ledger = freshLedger();
    const QString database = databaseOf(ledger);
    BatchHarness harness;
    const QString code = publishedBatch(harness, ledger, 10);
    QVERIFY(!code.isEmpty());
    for (const QString &mode : {QStringLiteral("--redeem"), QStringLiteral("--unredeem")}) {
        QProcess cutter;
        const QString through = m_server.throughReplyCutter(cutter, database);
        QVERIFY(!through.isEmpty());
        const CommandRun run = runCommand(harness.folder(), {mode, ledgerOption(through), code});
        // Latched: QTRY asks its condition again once it held.
        QByteArray said;
        QTRY_VERIFY((said += cutter.readAllStandardOutput()).contains("cut"));
        cutter.kill();
        cutter.waitForFinished();
        const bool undo = mode == QStringLiteral("--unredeem");
        QVERIFY2(run.answers.startsWith(
                     code + (undo ? QStringLiteral("\t已撤销\t") : QStringLiteral("\t已核销\t"))),
                 qPrintable(run.answers + run.output));
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(m_server.column(database, QStringLiteral("SELECT count(*) FROM coupon.records")),
                 QStringList{undo ? QStringLiteral("2") : QStringLiteral("1")});
    }
}

void tst_Database::serverStoppedMidRedemption_data()
{
    QTest::addColumn<bool>("lazyCommits");
    QTest::newRow("the server's defaults") << false;
    // A common tuning: commits answered before they are on the disk.
    QTest::newRow("synchronous_commit off by default") << true;
}

// The server stopped at once in the middle of a stream of redemptions: no
// code is reported redeemed without its row, and the till says it failed.
void tst_Database::serverStoppedMidRedemption()
{
    QFETCH(bool, lazyCommits);
    const QString ledger = freshLedger();
    const QString database = databaseOf(ledger);
    if (lazyCommits)
        QVERIFY(m_server.run(
            database,
            QStringLiteral("ALTER DATABASE %1 SET synchronous_commit = off").arg(database)));
    BatchHarness harness;
    QCOMPARE(runCommand(harness.folder(), sectionArguments(4, 12, 20000) << ledgerOption(ledger))
                 .exitCode,
             0);
    QProcess till;
    startCommand(till, harness.folder(), {QStringLiteral("--redeem"), ledgerOption(ledger)});
    QVERIFY(till.waitForStarted());
    till.write(codeLines(harness.fileBytes()).join('\n') + '\n');
    till.closeWriteChannel();
    // Stopped once some are answered (the answers of a chunk come together:
    // the rows tell how far it went).
    QTRY_VERIFY_WITH_TIMEOUT(
        m_server.column(database, QStringLiteral("SELECT count(*) FROM coupon.records"))
                .value(0)
                .toInt() > 100,
        60000);
    QVERIFY(m_server.stop(true));
    QVERIFY(till.waitForFinished(60000));
    QVERIFY(m_server.restart());
    QCOMPARE(till.exitCode(), int(kExitFailure));
    QVERIFY(QString::fromUtf8(till.readAllStandardError()).contains(QStringLiteral("核销数据库")));
    const QStringList answers = QString::fromUtf8(till.readAllStandardOutput())
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QSet<QString> recorded = QSet<QString>([&] {
        const QStringList rows =
            m_server.column(database, QStringLiteral("SELECT code FROM coupon.records"));
        return QSet<QString>(rows.begin(), rows.end());
    }());
    QVERIFY(!recorded.isEmpty());
    for (const QString &answer : answers) {
        QVERIFY2(answer.contains(QStringLiteral("\t已核销\t")), qPrintable(answer));
        QVERIFY2(recorded.contains(answer.section(QLatin1Char('\t'), 0, 0)), qPrintable(answer));
    }
    // At most the code in flight stands unreported; the message named it.
    QVERIFY(recorded.size() - answers.size() <= 1);
}

// A connection the server ended inside a transaction: the statements after
// it fail until the connection is opened again on purpose, never running by
// themselves in a new session, outside the transaction they belonged to.
void tst_Database::statementAfterALostConnectionFails()
{
    const QString database = databaseOf(freshLedger());
    DatabaseConnection connection(m_server.address(database));
    QVERIFY(connection.run("BEGIN"));
    QVERIFY(connection.run("CREATE TABLE first_half (x integer)"));
    QCOMPARE(m_server.column(database,
                             QStringLiteral("SELECT pg_terminate_backend(pid) FROM "
                                            "pg_stat_activity WHERE datname = current_database() "
                                            "AND pid <> pg_backend_pid()")),
             QStringList{QStringLiteral("t")});
    QVERIFY(!connection.run("CREATE TABLE second_half (x integer)"));
    QVERIFY(!connection.run("CREATE TABLE second_half (x integer)"));
    QCOMPARE(connection.failure(), DatabaseConnection::Failure::Lost);
    QCOMPARE(m_server.column(database,
                             QStringLiteral("SELECT count(*) FROM pg_tables WHERE tablename IN "
                                            "('first_half', 'second_half')")),
             QStringList{QStringLiteral("0")});
    QVERIFY(connection.open());
    QVERIFY(connection.run("SELECT 1"));
}

#ifdef Q_OS_UNIX
// A publisher killed in the middle of its transaction leaves nothing of
// it; the next one publishes it all.
void tst_Database::publisherKilledMidTransaction()
{
    const QString ledger = freshLedger();
    const QString database = databaseOf(ledger);
    BatchHarness harness;
    QCOMPARE(runCommand(harness.folder(), sectionArguments(4, 16, 20000)).exitCode, 0);
    // The records' table held by another session: the publisher, its codes
    // sent, waits there inside its transaction for as long as the test likes.
    DatabaseConnection holder(m_server.address(database));
    QVERIFY(holder.run("BEGIN"));
    QVERIFY(holder.run("LOCK TABLE coupon.records IN SHARE MODE"));
    QProcess publisher;
    startCommand(publisher, harness.folder(), {QStringLiteral("--publish"), ledgerOption(ledger)});
    QVERIFY(publisher.waitForStarted());
    const QString waiting =
        QStringLiteral("SELECT 1 FROM pg_stat_activity WHERE application_name = 'coupon-codes' "
                       "AND wait_event_type = 'Lock' AND pid <> pg_backend_pid()");
    QTRY_VERIFY_WITH_TIMEOUT(!m_server.column(database, waiting).isEmpty(), 120000);
    QCOMPARE(m_server.column(database, QStringLiteral("SELECT count(*) FROM coupon.codes")),
             QStringList{QStringLiteral("0")}); // nothing of it seen before its commit
    publisher.kill();
    QVERIFY(publisher.waitForFinished(60000));
    QVERIFY(holder.run("ROLLBACK"));
    holder.close(); // a coupon-codes connection too, which the wait below would see
    // The server, let go, finds the connection gone and undoes its transaction.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_server
            .column(database,
                    QStringLiteral("SELECT 1 FROM pg_stat_activity WHERE "
                                   "application_name = 'coupon-codes' AND pid <> pg_backend_pid()"))
            .isEmpty(),
        60000);
    QCOMPARE(m_server.column(database, QStringLiteral("SELECT count(*) FROM coupon.codes")),
             QStringList{QStringLiteral("0")});
    QCOMPARE(m_server.column(database, QStringLiteral("SELECT count(*) FROM coupon.batches")),
             QStringList{QStringLiteral("0")});
    const CommandRun again =
        runCommand(harness.folder(), {QStringLiteral("--publish"), ledgerOption(ledger)});
    QVERIFY2(again.exitCode == 0, qPrintable(again.output));
    QCOMPARE(m_server.column(database, QStringLiteral("SELECT count(*) FROM coupon.codes")),
             QStringList{QStringLiteral("20000")});
}
#endif

// TLS with the server's certificate verified (sslmode=verify-full): a
// server whose certificate the till does not trust is none.
void tst_Database::verifiedTls()
{
    const QString ledger = freshLedger();
    BatchHarness harness;
    const QString code = publishedBatch(harness, ledger, 10);
    QVERIFY(!code.isEmpty());
    QString verified = ledger;
    verified.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    verified += QStringLiteral("?sslmode=verify-full&sslrootcert=") + m_server.certificate();
    const CommandRun run =
        runCommand(harness.folder(), {QStringLiteral("--redeem"), ledgerOption(verified), code});
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    QVERIFY(run.answers.startsWith(code + QStringLiteral("\t已核销\t")));
    // Another certificate than the server's: refused before anything is sent.
    QString untrusted = verified;
    untrusted.replace(m_server.certificate(), m_server.strangerCertificate());
    const CommandRun refused =
        runCommand(harness.folder(), {QStringLiteral("--verify"), ledgerOption(untrusted), code});
    QCOMPARE(refused.exitCode, int(kExitFailure));
    QVERIFY2(refused.output.startsWith(QStringLiteral("无法连接核销数据库：")),
             qPrintable(refused.output));
}

void tst_Database::unreachable_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("secret"); // never to be shown
    const QString port = QString::number(m_server.port());
    QTest::newRow("refused")
        << QStringLiteral("postgresql://owner@127.0.0.1:%1/ledger1").arg(freePort()) << QString();
    QTest::newRow("wrong password")
        << QStringLiteral("postgresql://owner:wrong-secret-3X@127.0.0.1:%1/ledger1").arg(port)
        << QStringLiteral("wrong-secret-3X");
    // libpq quotes what it cannot read of an address: never the password.
    QTest::newRow("a password libpq cannot read")
        << QStringLiteral("postgresql://owner:s3cr%zz-9@127.0.0.1:%1/ledger1").arg(port)
        << QStringLiteral("s3cr%zz-9");
    QTest::newRow("a password libpq refuses to decode, in the query")
        << QStringLiteral("postgresql://owner@127.0.0.1:%1/ledger1?password=s3cr%00-8").arg(port)
        << QStringLiteral("s3cr");
    // libpq's other forms are addresses too, never a file's name.
    QTest::newRow("keyword form, wrong password")
        << QStringLiteral("host=127.0.0.1 port=%1 dbname=ledger1 user=owner "
                          "password='wrong secret 4Y'")
               .arg(port)
        << QStringLiteral("wrong secret 4Y");
    QTest::newRow("a scheme in capitals, wrong password")
        << QStringLiteral("Postgresql://owner:wrong-secret-5Z@127.0.0.1:%1/ledger1").arg(port)
        << QStringLiteral("wrong-secret-5Z");
    QTest::newRow("no such database")
        << QStringLiteral("postgresql://owner@127.0.0.1:%1/nothing_here").arg(port) << QString();
    QTest::newRow("no tables")
        << QStringLiteral("postgresql://owner@127.0.0.1:%1/postgres").arg(port) << QString();
    // A server that takes the connection and never answers: the wait is
    // the address's own (connect_timeout), then it gives up.
    QTest::newRow("silent") << QStringLiteral(
                                   "postgresql://owner@127.0.0.1:%1/ledger1?connect_timeout=2")
                            << QString();
}

// No server, no redemption: a message of its kind, exit 1, nothing
// answered, nothing written beside the till.
void tst_Database::unreachable()
{
    QFETCH(QString, address);
    QFETCH(QString, secret);
    // Listening, never accepting: the connection's start waits unanswered.
    LoopbackListener silent;
    if (QByteArray(QTest::currentDataTag()) == "silent") {
        QVERIFY(silent.port() != 0);
        address = address.arg(silent.port());
    }
    BatchHarness till;
    for (const QString &mode : {QStringLiteral("--redeem"), QStringLiteral("--verify")}) {
        const CommandRun run =
            runCommand(till.folder(), {mode, ledgerOption(address), QStringLiteral("ABCDEFGH")});
        QCOMPARE(run.exitCode, int(kExitFailure));
        QVERIFY2(run.answers.isEmpty(), qPrintable(run.answers));
        QVERIFY2(QTest::currentDataTag() == QByteArray("no tables")
                     ? run.output.contains(QStringLiteral("--create-ledger"))
                     : run.output.startsWith(QStringLiteral("无法连接核销数据库：")),
                 qPrintable(run.output));
        if (!secret.isEmpty())
            QVERIFY(!run.output.contains(secret));
    }
    QCOMPARE(QDir(till.folder()).entryList(QDir::Files), QStringList());
}

// Ctrl+C while the server keeps the connection unanswered ends the wait at
// once (exit 4), long before the address's own minute is up.
#ifdef Q_OS_UNIX
void tst_Database::stoppedWhileConnecting()
{
    LoopbackListener silent;
    QVERIFY(silent.port() != 0);
    BatchHarness till;
    QProcess command;
    startCommand(
        command, till.folder(),
        {QStringLiteral("--redeem"),
         ledgerOption(
             QStringLiteral("postgresql://owner:kept-from-ps-7W@127.0.0.1:%1/x?connect_timeout=60")
                 .arg(silent.port())),
         QStringLiteral("ABCDEFGH")});
    QVERIFY(command.waitForStarted());
    // The command's connection arrives: it waits for the server's word now.
    QVERIFY(silent.accept());
    // Its password is not among its arguments as the system lists them.
    QFile arguments(QStringLiteral("/proc/%1/cmdline").arg(command.processId()));
    QVERIFY(arguments.open(QIODevice::ReadOnly));
    const QByteArray listed = arguments.readAll();
    QVERIFY(listed.contains("--ledger=postgresql://owner@127.0.0.1"));
    QVERIFY2(!listed.contains("kept-from-ps-7W"), listed.constData());
    ::kill(pid_t(command.processId()), SIGINT);
    QVERIFY(command.waitForFinished(30000));
    QCOMPARE(command.exitCode(), int(kExitStopped));
    QVERIFY(command.readAllStandardOutput().isEmpty());
}
#endif

QTEST_GUILESS_MAIN(tst_Database)
#include "tst_database.moc"
