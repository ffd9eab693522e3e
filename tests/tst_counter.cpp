// Codes redeemed at the counter through the real command: once each, recorded whole, however raced
// or killed.
#include "batch_harness.h"
#include "batch_lines.h"
#include "command_line.h"
#include "command_process.h"
#include "ledger_file.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

class tst_Counter : public QObject
{
    Q_OBJECT

private slots:
    void typedFormsWithoutAShape_data();
    void typedFormsWithoutAShape();
    void redeemUndoRedo();
    void ledgerCutShortOrFull();
#ifdef Q_OS_UNIX
    void racingRedeemers();
    void killedRedeemersLeaveTheirRecords();
#endif
};

namespace
{

const QByteArray kFile = "===2026-03-07-09-05-02===\n"
                         "QHZBWJXN\n"
                         "4417301\n"
                         "SDVB-SW2G-XWAS\n"
                         "SAD3S2YE34CV\n"
                         "ZZZZ0000\n"
                         "ZZZZOOOO\n"
                         "\n\n"
                         "===2026-03-08-10-00-00===\r\n"
                         "VIP-ONLE-DOUX-NPNM.x\r\n"
                         "a7#x-7a#\r\n";

struct Run {
    int exitCode = -1;
    QString output;
    QString error;
};

Run redeem(const QString &folder, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    startCommand(process, folder, arguments);
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    Run run;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    run.error = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The whole records of the ledger beside Code.txt, by code: how many of
// each action.
QList<LedgerRecord> ledgerRecords(const QString &folder, int *lines = nullptr)
{
    QFile file(QDir(folder).filePath(QStringLiteral("Code.redeemed.txt")));
    QList<LedgerRecord> records;
    if (!file.open(QIODevice::ReadOnly))
        return records;
    const QList<QByteArray> all = file.readAll().split('\n');
    if (lines)
        *lines = all.size() - 1;
    for (const QByteArray &line : all) {
        if (const auto record =
                LedgerFile::recordOf(std::string_view(line.constData(), std::size_t(line.size()))))
            records << *record;
    }
    return records;
}

const QString kTime = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d");

} // namespace

void tst_Counter::typedFormsWithoutAShape_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("answer"); // a pattern of the whole line
    QTest::addColumn<int>("exitCode");

    const auto row = [](const char *name, const char *typed, const QString &answer, int exitCode) {
        QTest::newRow(name) << QString::fromUtf8(typed) << answer << exitCode;
    };
    const auto redeemed = [](const char *code) {
        return QRegularExpression::escape(QString::fromUtf8(code)) +
               QStringLiteral("\\t已核销\\t") + kTime;
    };
    row("section 1 as written", "QHZBWJXN", redeemed("QHZBWJXN"), kExitSuccess);
    row("section 1, lower case and a space", "qhzb wjxn", redeemed("QHZBWJXN"), kExitSuccess);
    row("section 2, O for 0", "44173O1", redeemed("4417301"), kExitSuccess);
    row("section 3 without its dashes", "sdvbsw2gxwas", redeemed("SDVB-SW2G-XWAS"), kExitSuccess);
    row("section 4, full-width", "ＳＡＤ３Ｓ２ＹＥ３４ＣＶ", redeemed("SAD3S2YE34CV"),
        kExitSuccess);
    row("exact, though a look-alike reading finds another", "ZZZZ0000", redeemed("ZZZZ0000"),
        kExitSuccess);
    row("in lower case, still one code", "zzzz0000", redeemed("ZZZZ0000"), kExitSuccess);
    row("two codes by look-alikes", "ZZZZOO00", QStringLiteral("ZZZZOO00\\t有歧义"),
        kExitNotIssued);
    row("framed, in lower case", "vip onle doux npnm.X", redeemed("VIP-ONLE-DOUX-NPNM.x"),
        kExitSuccess);
    row("own alphabet", "A7#X 7A#", redeemed("a7#x-7a#"), kExitSuccess);
    row("not issued", "NOPE1234", QStringLiteral("NOPE1234\\t未发放"), kExitNotIssued);
    row("a header",
        "===2026-03-07-09-05-02===", QStringLiteral("===2026-03-07-09-05-02===\\t未发放"),
        kExitNotIssued);
    row("not ASCII", "QHZBWJXÄ", QStringLiteral("QHZBWJXÄ\\t格式不对"), kExitNotIssued);
}

// Without shape options, a typed code is looked up among every code of the
// file, whatever batch or shape wrote it, forgiving what can be forgiven
// without doubt; the first redemption is recorded in the ledger.
void tst_Counter::typedFormsWithoutAShape()
{
    QFETCH(QString, typed);
    QFETCH(QString, answer);
    QFETCH(int, exitCode);
    BatchHarness harness;
    harness.writeFile(kFile);
    const Run run = redeem(harness.folder(), {QStringLiteral("--redeem"), typed});
    QVERIFY2(QRegularExpression(QStringLiteral("^%1\\n$").arg(answer)).match(run.output).hasMatch(),
             qPrintable(run.output + run.error));
    QCOMPARE(run.exitCode, exitCode);
    const QList<LedgerRecord> records = ledgerRecords(harness.folder());
    QCOMPARE(records.size(), exitCode == kExitSuccess ? 1 : 0);
    if (!records.isEmpty())
        QVERIFY(run.output.startsWith(QString::fromUtf8(records[0].code) + QLatin1Char('\t')));
}

// Used once: a second redemption says when the first was; --verify says so
// too (exit 6); an undo is a record of its own, after which the code can be
// redeemed again; an undo of an unused code changes nothing.
void tst_Counter::redeemUndoRedo()
{
    BatchHarness harness;
    harness.writeFile(kFile);
    const QString code = QStringLiteral("QHZBWJXN");
    const QStringList shape{QStringLiteral("--section=4"), QStringLiteral("--length=8")};
    Run run =
        redeem(harness.folder(), {QStringLiteral("--redeem"), QStringLiteral("--note=A-17"), code});
    QCOMPARE(run.exitCode, int(kExitSuccess));
    const QString time = run.output.section(QLatin1Char('\t'), 2).trimmed();
    QVERIFY(QRegularExpression(QStringLiteral("^%1$").arg(kTime)).match(time).hasMatch());

    run = redeem(harness.folder(), shape + QStringList{QStringLiteral("--redeem"), code});
    QCOMPARE(run.output, code + QStringLiteral("\t已使用\t") + time + QLatin1Char('\n'));
    QCOMPARE(run.exitCode, int(kExitUsed));
    run = redeem(harness.folder(),
                 shape + QStringList{QStringLiteral("--verify"), code, QStringLiteral("ZZZZ0000")});
    QCOMPARE(run.output, code + QStringLiteral("\t已使用\t") + time +
                             QStringLiteral("\t===2026-03-07-09-05-02===\n"
                                            "ZZZZ0000\t已发放\t===2026-03-07-09-05-02===\n"));
    QCOMPARE(run.exitCode, int(kExitUsed));

    run = redeem(harness.folder(), {QStringLiteral("--unredeem"), code.toLower()});
    QVERIFY2(run.output.startsWith(code + QStringLiteral("\t已撤销\t")), qPrintable(run.output));
    QCOMPARE(run.exitCode, int(kExitSuccess));
    run = redeem(harness.folder(), {QStringLiteral("--unredeem"), code});
    QCOMPARE(run.output, code + QStringLiteral("\t未使用\n"));
    QCOMPARE(run.exitCode, int(kExitNotIssued));
    run = redeem(harness.folder(), {QStringLiteral("--redeem")}, code.toUtf8() + "\n");
    QVERIFY2(run.output.startsWith(code + QStringLiteral("\t已核销\t")), qPrintable(run.output));
    QCOMPARE(run.exitCode, int(kExitSuccess));

    // The ledger was only appended to: three records, in order.
    const QList<LedgerRecord> records = ledgerRecords(harness.folder());
    QCOMPARE(records.size(), 3);
    QCOMPARE(records[0].action, LedgerRecord::Action::Redeemed);
    QCOMPARE(records[0].note, QStringLiteral("A-17"));
    QCOMPARE(records[1].action, LedgerRecord::Action::Undone);
    QCOMPARE(records[2].action, LedgerRecord::Action::Redeemed);
}

// A last line cut short by a kill is no record and blocks nothing; a ledger
// that cannot take the record (a size limit) says so, and nothing is
// reported redeemed.
void tst_Counter::ledgerCutShortOrFull()
{
    BatchHarness harness;
    harness.writeFile(kFile);
    const QString ledgerPath = QDir(harness.folder()).filePath(QStringLiteral("Code.redeemed.txt"));
    LedgerRecord whole{"QHZBWJXN", LedgerRecord::Action::Redeemed,
                       QStringLiteral("2026-03-09 10:00:00"), QStringLiteral("till-1"), QString()};
    const QByteArray torn = LedgerFile::lineOf(LedgerRecord{
        "ZZZZ0000", LedgerRecord::Action::Redeemed, QStringLiteral("2026-03-09 10:00:01"),
        QStringLiteral("till-1"), QStringLiteral("order 5")});
    {
        QFile ledger(ledgerPath);
        QVERIFY(ledger.open(QIODevice::WriteOnly));
        ledger.write(LedgerFile::lineOf(whole) + "\n" + torn.left(torn.size() - 2));
    }
    Run run = redeem(harness.folder(), {QStringLiteral("--redeem"), QStringLiteral("ZZZZ0000"),
                                        QStringLiteral("QHZBWJXN")});
    QVERIFY2(run.output.startsWith(QStringLiteral("ZZZZ0000\t已核销\t")), qPrintable(run.output));
    QVERIFY(run.output.contains(QStringLiteral("QHZBWJXN\t已使用\t2026-03-09 10:00:00\n")));
    QCOMPARE(run.exitCode, int(kExitUsed));
    int lines = 0;
    QCOMPARE(ledgerRecords(harness.folder(), &lines).size(), 2);
    QCOMPARE(lines, 3); // the torn line stays, a line of its own

#ifdef Q_OS_UNIX
    // No room for one more record.
    QFile ledger(ledgerPath);
    QVERIFY(ledger.open(QIODevice::ReadOnly));
    const QByteArray before = ledger.readAll();
    ledger.close();
    QProcess limited;
    startCommand(limited, harness.folder(),
                 {QStringLiteral("--redeem"), QStringLiteral("SAD3S2YE34CV")},
                 QStringLiteral("--fsize=%1").arg(before.size() + 10));
    QVERIFY(limited.waitForFinished(60000));
    QCOMPARE(limited.exitCode(), int(kExitFailure));
    QVERIFY(limited.readAllStandardOutput().isEmpty());
    const QString said = QString::fromUtf8(limited.readAllStandardError());
    QVERIFY2(said.contains(QStringLiteral("核销记录")) &&
                 said.contains(ledgerPath.section(QLatin1Char('/'), -1)),
             qPrintable(said));
    QVERIFY(ledger.open(QIODevice::ReadOnly));
    QCOMPARE(ledger.readAll(), before);
#endif
}

#ifdef Q_OS_UNIX
// Redeemers started together, real processes: each of them tries the one
// shared code and one of its own. Exactly one redeems the shared code, each
// its own, and every record stands whole, once.
void tst_Counter::racingRedeemers()
{
    BatchHarness harness;
    QVERIFY(runCommand(harness.folder(), sectionArguments(4, 12, 40)).exitCode == 0);
    const QList<QByteArray> codes = codeLines(harness.fileBytes());
    QCOMPARE(codes.size(), 40);
    constexpr int kRedeemers = 12;
    QString script;
    for (int i = 0; i < kRedeemers; ++i)
        script += QStringLiteral("\"$0\" --redeem %1 %2 --wait=600 > out%3.txt & ")
                      .arg(QString::fromLatin1(codes[0]), QString::fromLatin1(codes[i + 1]))
                      .arg(i);
    QProcess shell;
    shell.setWorkingDirectory(harness.folder());
    shell.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), script + QStringLiteral("wait"),
                                              QFileInfo(commandPath()).absoluteFilePath()});
    QVERIFY(shell.waitForFinished(120000));
    int sharedRedeemed = 0;
    for (int i = 0; i < kRedeemers; ++i) {
        QFile out(QDir(harness.folder()).filePath(QStringLiteral("out%1.txt").arg(i)));
        QVERIFY(out.open(QIODevice::ReadOnly));
        const QString answers = QString::fromUtf8(out.readAll());
        sharedRedeemed += answers.count(QString::fromLatin1(codes[0]) + QStringLiteral("\t已核销"));
        QVERIFY2(answers.contains(QString::fromLatin1(codes[i + 1]) + QStringLiteral("\t已核销")),
                 qPrintable(answers));
    }
    QCOMPARE(sharedRedeemed, 1);
    int lines = 0;
    const QList<LedgerRecord> records = ledgerRecords(harness.folder(), &lines);
    QCOMPARE(records.size(), kRedeemers + 1);
    QCOMPARE(lines, kRedeemers + 1);
    QSet<QByteArray> recorded;
    for (const LedgerRecord &record : records)
        recorded << record.code;
    QCOMPARE(recorded.size(), kRedeemers + 1);
}

// Killed at moments of the test's choosing while redeeming: every code a
// redeemer reported redeemed has its whole record, and a later redeemer
// goes on past what a kill left.
void tst_Counter::killedRedeemersLeaveTheirRecords()
{
    BatchHarness harness;
    QVERIFY(runCommand(harness.folder(), sectionArguments(4, 12, 4001)).exitCode == 0);
    const QList<QByteArray> codes = codeLines(harness.fileBytes());
    QSet<QByteArray> reported;
    for (int round = 0; round < 40; ++round) {
        QProcess process;
        startCommand(process, harness.folder(), {QStringLiteral("--redeem")});
        QVERIFY(process.waitForStarted());
        for (int i = round * 100; i < round * 100 + 100; ++i)
            process.write(codes[i] + "\n");
        process.closeWriteChannel();
        // Killed at moments spread over the redeeming; every fourth left
        // to finish, so that there are reports to check.
        if (round % 4 != 3) {
            QTest::qWait(round * 7 % 30);
            if (process.processId() > 0) // not yet finished by itself
                ::kill(pid_t(process.processId()), SIGKILL);
        }
        QVERIFY(process.state() == QProcess::NotRunning || process.waitForFinished(60000));
        for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
            if (line.contains("\t" + QStringLiteral("已核销").toUtf8()))
                reported << line.left(line.indexOf('\t'));
        }
    }
    QVERIFY(reported.size() >= 1000);
    QSet<QByteArray> recorded;
    for (const LedgerRecord &record : ledgerRecords(harness.folder()))
        recorded << record.code;
    for (const QByteArray &code : reported)
        QVERIFY2(recorded.contains(code), code.constData());
    const Run last =
        redeem(harness.folder(), {QStringLiteral("--redeem"), QString::fromLatin1(codes.last())});
    QVERIFY2(last.output.contains(QStringLiteral("\t已核销\t")), qPrintable(last.output));
}
#endif

QTEST_MAIN(tst_Counter)
#include "tst_counter.moc"
