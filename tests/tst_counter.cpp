// Codes redeemed at the counter through the real command: once each, recorded whole, however raced
// or killed.
#include "batch_harness.h"
#include "batch_lines.h"
#include "command_line.h"
#include "command_process.h"
#include "ledger_records.h"
#include "typed_forms.h"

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
    void oddLedgersAndStreams_data();
    void oddLedgersAndStreams();
    void stoppedWhileReadingInput_data();
    void stoppedWhileReadingInput();
    void racingRedeemers();
    void killedRedeemersLeaveTheirRecords();
#endif
};

using typed_forms::kTime;

void tst_Counter::typedFormsWithoutAShape_data()
{
    typed_forms::addRows();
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
    harness.writeFile(typed_forms::kFile);
    const CommandRun run = runCommand(harness.folder(), {QStringLiteral("--redeem"), typed});
    QVERIFY2(
        QRegularExpression(QStringLiteral("^%1\\n$").arg(answer)).match(run.answers).hasMatch(),
        qPrintable(run.answers + run.output));
    QCOMPARE(run.exitCode, exitCode);
    const QList<LedgerRecord> records = ledgerRecords(harness.folder());
    QCOMPARE(records.size(), exitCode == kExitSuccess ? 1 : 0);
    if (!records.isEmpty())
        QVERIFY(run.answers.startsWith(QString::fromUtf8(records[0].code) + QLatin1Char('\t')));
}

// Used once: a second redemption says when the first was; --verify says so
// too (exit 6); an undo is a record of its own, after which the code can be
// redeemed again; an undo of an unused code changes nothing.
void tst_Counter::redeemUndoRedo()
{
    BatchHarness harness;
    harness.writeFile(typed_forms::kFile);
    const QString code = QStringLiteral("QHZBWJXN");
    const QStringList shape{QStringLiteral("--section=4"), QStringLiteral("--length=8")};
    CommandRun run = runCommand(harness.folder(),
                                {QStringLiteral("--redeem"), QStringLiteral("--note=A-17"), code});
    QCOMPARE(run.exitCode, int(kExitSuccess));
    const QString time = run.answers.section(QLatin1Char('\t'), 2).trimmed();
    QVERIFY(QRegularExpression(QStringLiteral("^%1$").arg(kTime)).match(time).hasMatch());

    run = runCommand(harness.folder(), shape + QStringList{QStringLiteral("--redeem"), code});
    QCOMPARE(run.answers, code + QStringLiteral("\t已使用\t") + time + QLatin1Char('\n'));
    QCOMPARE(run.exitCode, int(kExitUsed));
    run = runCommand(harness.folder(), shape + QStringList{QStringLiteral("--verify"), code,
                                                           QStringLiteral("ZZZZ0000")});
    QCOMPARE(run.answers, code + QStringLiteral("\t已使用\t") + time +
                              QStringLiteral("\t===2026-03-07-09-05-02===\n"
                                             "ZZZZ0000\t已发放\t===2026-03-07-09-05-02===\n"));
    QCOMPARE(run.exitCode, int(kExitUsed));

    run = runCommand(harness.folder(), {QStringLiteral("--unredeem"), code.toLower()});
    QVERIFY2(run.answers.startsWith(code + QStringLiteral("\t已撤销\t")), qPrintable(run.answers));
    QCOMPARE(run.exitCode, int(kExitSuccess));
    run = runCommand(harness.folder(), {QStringLiteral("--unredeem"), code});
    QCOMPARE(run.answers, code + QStringLiteral("\t未使用\n"));
    QCOMPARE(run.exitCode, int(kExitNotIssued));
    run = runCommand(harness.folder(), {QStringLiteral("--redeem")}, code.toUtf8() + "\n");
    QVERIFY2(run.answers.startsWith(code + QStringLiteral("\t已核销\t")), qPrintable(run.answers));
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
    harness.writeFile(typed_forms::kFile);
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
    CommandRun run =
        runCommand(harness.folder(), {QStringLiteral("--redeem"), QStringLiteral("ZZZZ0000"),
                                      QStringLiteral("QHZBWJXN")});
    QVERIFY2(run.answers.startsWith(QStringLiteral("ZZZZ0000\t已核销\t")), qPrintable(run.answers));
    QVERIFY(run.answers.contains(QStringLiteral("QHZBWJXN\t已使用\t2026-03-09 10:00:00\n")));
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
// A ledger as an editor or a careless script leaves it, a code file by
// another name, a note that could split a record, and answers that cannot
// be written: no code is redeemed twice, no record is torn, and whoever
// reads the messages learns which codes now stand redeemed.
void tst_Counter::oddLedgersAndStreams_data()
{
    QTest::addColumn<QByteArray>("ledger"); // before; none when null
    QTest::addColumn<QString>("script");    // "$0" is the command
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("said"); // parts of standard error
    QTest::addColumn<int>("records");      // whole records after
    QTest::addColumn<QString>("lastHost");

    const QByteArray used = LedgerFile::lineOf({"QHZBWJXN",
                                                LedgerRecord::Action::Redeemed,
                                                QStringLiteral("2026-03-09 10:00:00"),
                                                QStringLiteral("till-1"),
                                                {}}) +
                            "\n";
    QByteArray utf16 = "\xFF\xFE";
    for (const QChar c : QString::fromUtf8(used))
        utf16 += char(c.unicode() & 0xFF) + QByteArray(1, char(c.unicode() >> 8));
    const QString redeem = QStringLiteral("exec \"$0\" --redeem ");
    const QString two = redeem + QStringLiteral("QHZBWJXN ZZZZ0000 NOPE1234 ");
    const QStringList twoRedeemed{QStringLiteral("无法写出结果"),
                                  QStringLiteral("QHZBWJXN\t已核销"),
                                  QStringLiteral("ZZZZ0000\t已核销")};
    QTest::newRow("a byte-order mark before the first record")
        << QByteArray("\xEF\xBB\xBF" + used) << redeem + QStringLiteral("QHZBWJXN")
        << int(kExitUsed) << QStringList() << 1 << QString();
    QTest::newRow("a UTF-16 ledger")
        << utf16 << redeem + QStringLiteral("ZZZZ0000") << int(kExitFailure)
        << QStringList{QStringLiteral("UTF-16")} << 0 << QString();
    QTest::newRow("the code file by a link's name")
        << used
        << QStringLiteral("ln -s Code.txt today.txt && ") + redeem +
               QStringLiteral("--file=today.txt QHZBWJXN")
        << int(kExitUsed) << QStringList() << 1 << QString();
    QTest::newRow("a computer name with a tab and a line end")
        << QByteArray()
        << QStringLiteral("exec unshare -r -u \"$1\" \"$(printf 'till\\t1\\nA')\" \"$0\" "
                          "--redeem QHZBWJXN")
        << int(kExitSuccess) << QStringList() << 1 << QStringLiteral("till 1 A");
    QTest::newRow("answers into a full disk") << QByteArray() << two + QStringLiteral(">/dev/full")
                                              << int(kExitFailure) << twoRedeemed << 2 << QString();
    QTest::newRow("standard output closed") << QByteArray() << two + QStringLiteral(">&-")
                                            << int(kExitFailure) << twoRedeemed << 2 << QString();
    QTest::newRow("standard output and error closed")
        << QByteArray() << two + QStringLiteral(">&- 2>&-") << int(kExitFailure) << QStringList()
        << 2 << QString();
}

void tst_Counter::oddLedgersAndStreams()
{
    QFETCH(QByteArray, ledger);
    QFETCH(QString, script);
    QFETCH(int, exitCode);
    QFETCH(QStringList, said);
    QFETCH(int, records);
    QFETCH(QString, lastHost);
    if (!lastHost.isNull()) {
        // The computer's name is set for the child alone, in a namespace of
        // its own, which some containers refuse.
        QProcess probe;
        probe.start(QStringLiteral("unshare"),
                    {QStringLiteral("-r"), QStringLiteral("-u"), QStringLiteral("true")});
        if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit ||
            probe.exitCode() != 0)
            QSKIP("this machine gives a child no namespace of its own (unshare -r -u)");
    }
    BatchHarness harness;
    harness.writeFile(typed_forms::kFile);
    QFile ledgerFile(QDir(harness.folder()).filePath(QStringLiteral("Code.redeemed.txt")));
    if (!ledger.isNull()) {
        QVERIFY(ledgerFile.open(QIODevice::WriteOnly));
        ledgerFile.write(ledger);
        ledgerFile.close();
    }
    QProcess shell;
    shell.setWorkingDirectory(harness.folder());
    shell.start(QStringLiteral("/bin/bash"),
                {QStringLiteral("-c"), script, QFileInfo(commandPath()).absoluteFilePath(),
                 QStringLiteral(HOST_NAMED)});
    QVERIFY(shell.waitForFinished(60000));
    QCOMPARE(shell.exitCode(), exitCode);
    const QString error = QString::fromUtf8(shell.readAllStandardError());
    for (const QString &part : said)
        QVERIFY2(error.contains(part), qPrintable(error));
    const QList<LedgerRecord> after = ledgerRecords(harness.folder());
    QCOMPARE(after.size(), records);
    if (!lastHost.isNull())
        QCOMPARE(after.last().host, lastHost);
    // Refused, a ledger is left as it was.
    if (exitCode == kExitFailure && records == 0) {
        QVERIFY(ledgerFile.open(QIODevice::ReadOnly));
        QCOMPARE(ledgerFile.readAll(), ledger);
    }
}

void tst_Counter::stoppedWhileReadingInput_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

// Waiting on standard input for more codes, the command ends at a stop,
// exit 4, redeeming nothing it had not answered.
void tst_Counter::stoppedWhileReadingInput()
{
    QFETCH(int, signal);
    BatchHarness harness;
    harness.writeFile(typed_forms::kFile);
    QProcess process;
    startCommand(process, harness.folder(), {QStringLiteral("--redeem")});
    QVERIFY(process.waitForStarted());
    process.write("QHZBWJXN\n");
    // Signalled once it catches the signal, not before.
    const auto catches = [&] {
        QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("SigCgt:"))
                return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1) & 1) != 0;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(catches(), 60000);
    ::kill(pid_t(process.processId()), signal);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), int(kExitStopped));
    QCOMPARE(ledgerRecords(harness.folder()).size(), 0);
}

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
    QList<QStringList> redeemers;
    for (int i = 0; i < kRedeemers; ++i)
        redeemers << QStringList{QStringLiteral("--redeem"), QString::fromLatin1(codes[0]),
                                 QString::fromLatin1(codes[i + 1]), QStringLiteral("--wait=600")};
    const QStringList outputs = startedTogether(harness.folder(), redeemers);
    QCOMPARE(outputs.size(), kRedeemers);
    int sharedRedeemed = 0;
    for (int i = 0; i < kRedeemers; ++i) {
        const QString &answers = outputs[i];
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

// Killed at points each redeemer reports by its state: as it starts, while
// it reads the code file, while it holds the ledger (between its check and
// its record, or after); every fourth left to finish. Every code a redeemer
// reported redeemed has its whole record, and a later redeemer goes on past
// what a kill left.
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
        const QString opened[] = {QString(), QStringLiteral("Code.txt"),
                                  QStringLiteral("Code.redeemed.txt")};
        if (round % 4 != 3) {
            const QString path = QDir(harness.folder()).filePath(opened[round % 4]);
            // Latched: the file is open only for a moment, and QTRY asks
            // its condition again after it held.
            bool reached = round % 4 == 0;
            const auto reach = [&] {
                return reached = reached || process.state() == QProcess::NotRunning ||
                                 hasOpen(process.processId(), path);
            };
            QTRY_VERIFY_WITH_TIMEOUT(reach(), 60000);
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
    const CommandRun last = runCommand(
        harness.folder(), {QStringLiteral("--redeem"), QString::fromLatin1(codes.last())});
    QVERIFY2(last.answers.contains(QStringLiteral("\t已核销\t")), qPrintable(last.answers));
}
#endif

QTEST_MAIN(tst_Counter)
#include "tst_counter.moc"
