// Batches stay unique against the file and within themselves, and stop when asked.
#include "aes128.h"
#include "alphabets.h"
#include "batch.h"
#include "batch_harness.h"
#include "batch_lines.h"
#include "code_file.h"
#include "code_shape.h"
#include "line_end.h"
#include "progress_report.h"
#include "random_source.h"
#include "sections.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace
{

const QString kSuccess = QStringLiteral("生成成功");

QString exhausted(int written)
{
    return QStringLiteral("不重复的优惠码已用尽，已生成%1个").arg(written);
}

QString digits(BatchHarness &harness, const QString &length, const QString &count)
{
    return harness.run(num, length, count);
}

QString dashed(BatchHarness &harness, const QString &length, const QString &dashes,
               const QString &count)
{
    return harness.run(alpha, length, count, dashes);
}

bool allDistinct(const QList<QByteArray> &codes)
{
    return QSet<QByteArray>(codes.begin(), codes.end()).size() == codes.size();
}

} // namespace

class tst_UniqueBatches : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void smallSpaceOverSeveralBatches();
    void handMadeFile();
    void linesAcrossReads();
    void lineEndsCounted_data();
    void lineEndsCounted();
    void largeBatchIntoItsShape();
    void smallBatchIntoLargeFile();
    void ownFirstCodesInTheFile();
    void dashedBatchesStayUniqueAndExhaust();
    void sectionsShareTheirShapes();
    void wholeSpaceAtOnce();
    void memoryRefusal();
    void longLineTakesNoMemory();
    void diskCheckCountsOnlyWhatRemains();
    void stopsAtTheFirstReport_data();
    void stopsAtTheFirstReport();
    void longCodesInPieces();
};

void tst_UniqueBatches::initTestCase()
{
    // CTest runs these batches again with the engine capped from outside, as
    // benchmarks cap it, so that each path the processor has makes them.
    const QByteArray cap = qgetenv("COUPON_INSTRUCTIONS");
    const Aes128::Instructions used = Aes128::instructions();
    if (cap == "library")
        QCOMPARE(used, Aes128::Instructions::Library);
    else if (cap == "aes-ni")
        QVERIFY(used >= Aes128::Instructions::AesNi);
    else if (cap == "256")
        QVERIFY(used >= Aes128::Instructions::Vector256);
    else
        QCOMPARE(used, Aes128::fastestInstructions());
}

void tst_UniqueBatches::smallSpaceOverSeveralBatches()
{
    BatchHarness harness;
    for (int batch = 0; batch < 3; ++batch) {
        QCOMPARE(digits(harness, QStringLiteral("2"), QStringLiteral("30")), kSuccess);
        QCOMPARE(codeLines(harness.fileBytes()).size(), 30 * (batch + 1));
    }
    QCOMPARE(digits(harness, QStringLiteral("2"), QStringLiteral("30")), exhausted(10));
    const QList<QByteArray> codes = codeLines(harness.fileBytes());
    QCOMPARE(codes.size(), 100);
    QVERIFY(allDistinct(codes));

    QCOMPARE(digits(harness, QStringLiteral("2"), QStringLiteral("1")), exhausted(0));
    QCOMPARE(codeLines(harness.fileBytes()).size(), 100);
}

void tst_UniqueBatches::handMadeFile()
{
    BatchHarness harness;
    // CR LF and LF lines, foreign text, codes of other shapes, and a last
    // line without its end: only 3, 7 and 9 are one-digit codes.
    harness.writeFile("3\r\nnotes\n7\n12\r\n\r\nA\n 5\n5 \n9");
    const QByteArray before = harness.fileBytes();
    QCOMPARE(digits(harness, QStringLiteral("1"), QStringLiteral("10")), exhausted(7));

    const QByteArray bytes = harness.fileBytes();
    QVERIFY(bytes.startsWith(before + "\n\n==="));
    const QList<QByteArray> added = codeLines(bytes.mid(before.size()));
    QCOMPARE(added.size(), 7);
    QVERIFY(allDistinct(added));
    for (const QByteArray &taken : {QByteArray("3"), QByteArray("7"), QByteArray("9")})
        QVERIFY(!added.contains(taken));
}

// The file is read a megabyte at a time: a code split between two reads
// still counts, and a line far longer than any code, split over several,
// is no code, however it begins.
void tst_UniqueBatches::linesAcrossReads()
{
    BatchHarness harness;
    const int megabyte = 1 << 20;
    QByteArray bytes(megabyte - 2, 'x');
    bytes += "\n5\r\n3" + QByteArray(3 * megabyte, 'x') + "\n7";
    QCOMPARE(bytes.indexOf('5'), megabyte - 1);
    harness.writeFile(bytes);

    QCOMPARE(digits(harness, QStringLiteral("1"), QStringLiteral("10")), exhausted(8));
    const QList<QByteArray> added = codeLines(harness.fileBytes().mid(bytes.size()));
    QCOMPARE(added.size(), 8);
    QVERIFY(allDistinct(added));
    QVERIFY(added.contains("3"));
    QVERIFY(!added.contains("5"));
    QVERIFY(!added.contains("7"));
}

void tst_UniqueBatches::lineEndsCounted_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const auto every = [](int size, int step) {
        QByteArray bytes(size, 'x');
        for (int i = 0; i < size; i += step)
            bytes[i] = '\n';
        return bytes;
    };
    // The count itself, on buffers, is tst_line_scanner's.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one line end") << QByteArray("\n");
    QTest::newRow("3 MB, over several reads") << every(3 * 1024 * 1024 + 7, 13);
}

// A count too low would leave lines of the file out of the uniqueness test.
void tst_UniqueBatches::lineEndsCounted()
{
    QFETCH(QByteArray, bytes);
    BatchHarness harness;
    harness.writeFile(bytes);
    CodeFile file;
    QCOMPARE(file.open(1000), Outcome::Done);
    std::int64_t count = -1;
    QCOMPARE(file.countLineEnds(count, ProgressCallback(), nullptr), Outcome::Done);
    QCOMPARE(count, std::int64_t(bytes.count('\n')));
}

// Every line of the first batch maps back to an index of the second one's
// permutation, some two hundred of them within its reach: those it skips.
void tst_UniqueBatches::largeBatchIntoItsShape()
{
    BatchHarness harness;
    QCOMPARE(digits(harness, QStringLiteral("10"), QStringLiteral("1200000")), kSuccess);
    QCOMPARE(digits(harness, QStringLiteral("10"), QStringLiteral("600000")), kSuccess);
    const QList<QByteArray> codes = codeLines(harness.fileBytes());
    QCOMPARE(codes.size(), 1800000);
    QVERIFY(allDistinct(codes));
}

// A tenth of the six-digit codes, those ending in 0, stand in the file,
// with LF and CR LF line ends.
void tst_UniqueBatches::smallBatchIntoLargeFile()
{
    BatchHarness harness;
    QByteArray bytes;
    for (int code = 0; code < 1000000; code += 10)
        bytes += QByteArray::number(code).rightJustified(6, '0') + (code % 20 ? "\r\n" : "\n");
    harness.writeFile(bytes);
    const int before = harness.fileBytes().size(); // CR LF is one line end here on Windows
    QCOMPARE(digits(harness, QStringLiteral("6"), QStringLiteral("2000")), kSuccess);
    const QList<QByteArray> added = codeLines(harness.fileBytes().mid(before));
    QCOMPARE(added.size(), 2000);
    QVERIFY(allDistinct(added));
    for (const QByteArray &code : added)
        QVERIFY2(code.size() == 6 && !code.endsWith('0'), code.constData());
}

// The same key makes the same permutation: a file that already holds the
// first codes of a batch, for a plain and a dashed shape, and for codes
// long enough that only their first symbols are permuted, gets the codes
// after them.
void tst_UniqueBatches::ownFirstCodesInTheFile()
{
    struct Shape {
        QByteArray alphabet;
        QString length;
        std::optional<QString> dashes;
    };
    // The last: section 4 without look-alikes, an alphabet of five runs.
    for (const Shape &shape :
         {Shape{All, QStringLiteral("8"), std::nullopt},
          Shape{alpha, QStringLiteral("12"), QStringLiteral("2")},
          Shape{num, QStringLiteral("60"), std::nullopt},
          Shape{"ABCDEFGHJKMNPQRSTUVWXYZ23456789", QStringLiteral("8"), std::nullopt}}) {
        // A batch in the current folder, its key drawn from a fixed source.
        const auto batch = [&shape](const QString &count) {
            RandomSource random(RandomSource::Key{5});
            BatchEnvironment environment;
            environment.random = &random;
            CodeFile file;
            const BatchRequest request =
                fieldsRequest(shape.alphabet, shape.length, count, shape.dashes);
            return runBatch(file, request, environment).kind;
        };
        QList<QByteArray> first;
        {
            BatchHarness harness;
            QCOMPARE(batch(QStringLiteral("300")), BatchOutcome::Kind::Success);
            first = codeLines(harness.fileBytes());
        }
        QCOMPARE(first.size(), 300);
        BatchHarness harness;
        // The 1st, 3rd, 5th... of the first 200 codes, and unrelated lines:
        // the 2nd with a symbol of no alphabet at its start, then at its end,
        // are no codes of the shape, and the 2nd stays free.
        QByteArray bytes = "notes\r\n";
        for (int i = 0; i < 200; i += 2)
            bytes += first[i] + (i % 4 ? "\n" : "\r\n");
        bytes += "*" + first[1].mid(1) + "\n" + first[1].chopped(1) + "*\n";
        // And the 4th with one symbol, in each place in turn, replaced by each
        // byte of no alphabet but the line end: none of them is the 4th.
        for (int place = 0; place < first[3].size(); ++place) {
            for (int byte = 1; byte < 256; ++byte) {
                if (byte != '\n' && !shape.alphabet.contains(char(byte)) && first[3][place] != '-')
                    bytes +=
                        QByteArray(first[3]).replace(place, 1, QByteArray(1, char(byte))) + "\n";
            }
        }
        harness.writeFile(bytes);
        const int before = harness.fileBytes().size(); // CR LF is one line end here on Windows
        QCOMPARE(batch(QStringLiteral("200")), BatchOutcome::Kind::Success);
        const QList<QByteArray> added = codeLines(harness.fileBytes().mid(before));
        QCOMPARE(added.size(), 200);
        QVERIFY(allDistinct(added));
        // The codes a batch with this key would write, less those in the file.
        QList<QByteArray> expected;
        for (int i = 0; i < 300 && expected.size() < 200; ++i)
            if (i >= 200 || i % 2 == 1)
                expected << first[i];
        if (shape.length == QStringLiteral("60")) {
            // Only the first 38 digits are permuted; the rest are drawn.
            for (int i = 0; i < 200; ++i)
                QCOMPARE(added[i].left(38), expected[i].left(38));
        } else {
            QCOMPARE(added, expected);
        }
    }
}

void tst_UniqueBatches::dashedBatchesStayUniqueAndExhaust()
{
    BatchHarness harness;
    // Codes such as "A-B": 676 of them.
    QCOMPARE(dashed(harness, QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("400")),
             kSuccess);
    QCOMPARE(codeLines(harness.fileBytes()).size(), 400);
    QCOMPARE(dashed(harness, QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("400")),
             exhausted(276));
    const QList<QByteArray> codes = codeLines(harness.fileBytes());
    QCOMPARE(codes.size(), 676);
    QVERIFY(allDistinct(codes));
    for (const QByteArray &code : codes)
        QVERIFY(code.size() == 3 && code[1] == '-');
    QCOMPARE(dashed(harness, QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("1")),
             exhausted(0));
}

void tst_UniqueBatches::sectionsShareTheirShapes()
{
    BatchHarness harness;
    QCOMPARE(harness.run(alpha, QStringLiteral("1"), QStringLiteral("26")), kSuccess);
    // A dashed code without a dash is a letter code of the same length.
    QCOMPARE(dashed(harness, QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1")),
             exhausted(0));
    // Section 4 codes of one symbol: only the ten digits are left.
    QCOMPARE(harness.run(All, QStringLiteral("1"), QStringLiteral("36")), exhausted(10));
}

void tst_UniqueBatches::wholeSpaceAtOnce()
{
    BatchHarness harness;
    QCOMPARE(digits(harness, QStringLiteral("6"), QStringLiteral("1000000")), kSuccess);
    const QList<QByteArray> codes = codeLines(harness.fileBytes());
    QCOMPARE(codes.size(), 1000000);
    QVERIFY(allDistinct(codes));
    // In random order, not counted up.
    QVERIFY(codes.first() != "000000" || codes[1] != "000001");
    QCOMPARE(digits(harness, QStringLiteral("6"), QStringLiteral("5")), exhausted(0));
    // More than the whole space at once.
    QCOMPARE(digits(harness, QStringLiteral("3"), QStringLiteral("99999999999999999999")),
             exhausted(1000));
}

void tst_UniqueBatches::memoryRefusal()
{
    BatchHarness harness;
    // A bit for each of a million codes and the file's line, 125 kB.
    harness.writeFile("x\n");
    harness.environment.availableMemory = [] { return std::int64_t(100000); };
    QCOMPARE(digits(harness, QStringLiteral("12"), QStringLiteral("1000000")),
             QStringLiteral("内存不足，无法生成这么多优惠码"));
    QCOMPARE(harness.rawFileBytes(), QByteArray("x\n")); // as it was
    // A batch that fits goes through.
    QCOMPARE(digits(harness, QStringLiteral("12"), QStringLiteral("100")), kSuccess);

    // Into a new file nothing is kept for uniqueness: a billion codes are
    // not refused with 4 GB free (stopped here at their first progress).
    QVERIFY(QFile::remove(CodeFile::fileName()));
    BatchEnvironment environment;
    environment.availableMemory = [] { return std::int64_t(4) << 30; };
    environment.freeDiskSpace = [] { return std::numeric_limits<std::int64_t>::max(); };
    StopRequest stop;
    stop.request();
    environment.stop = &stop;
    CodeFile file;
    const BatchRequest request =
        fieldsRequest(All, QStringLiteral("16"), QStringLiteral("1000000000"));
    QCOMPARE(runBatch(file, request, environment).kind, BatchOutcome::Kind::Cancelled);
}

// A file of one long line could hold 320,000 codes by its size alone: a
// bit for each of them and for a batch of 400,000 would not fit. The file
// holds two lines, and the batch goes through.
void tst_UniqueBatches::longLineTakesNoMemory()
{
    BatchHarness harness;
    const QByteArray bytes = QByteArray(4 << 20, 'x') + "\n123456789012";
    harness.writeFile(bytes);
    // The lines are counted, then read: the reading's progress runs once
    // from the start to the end over both passes, never back.
    BatchEnvironment environment;
    environment.availableMemory = [] { return std::int64_t(60000); };
    std::vector<std::pair<std::int64_t, std::int64_t>> reading;
    environment.progress = [&](ProgressStage stage, std::int64_t done, std::int64_t total) {
        if (stage == ProgressStage::Reading)
            reading.emplace_back(done, total);
    };
    const std::int64_t sizeBefore = harness.rawFileBytes().size();
    CodeFile file;
    const BatchRequest request = fieldsRequest(num, QStringLiteral("12"), QStringLiteral("400000"));
    QCOMPARE(runBatch(file, request, environment).kind, BatchOutcome::Kind::Success);
    const QList<QByteArray> added = codeLines(harness.fileBytes().mid(bytes.size()));
    QCOMPARE(added.size(), 400000);
    QVERIFY(allDistinct(added));
    QVERIFY(!added.contains("123456789012"));
    QVERIFY(reading.size() >= 4);
    for (std::size_t i = 0; i < reading.size(); ++i) {
        QCOMPARE(reading[i].second, 2 * sizeBefore);
        QVERIFY(reading[i].first >= (i == 0 ? 0 : reading[i - 1].first));
    }
    QVERIFY(std::count(reading.begin(), reading.end(), std::make_pair(sizeBefore, 2 * sizeBefore)));
    QCOMPARE(reading.back().first, 2 * sizeBefore);
}

void tst_UniqueBatches::diskCheckCountsOnlyWhatRemains()
{
    BatchHarness harness;
    // Ten one-digit codes remain, each a digit and a line end.
    harness.environment.freeDiskSpace = [] { return std::int64_t(10 * (1 + kLineEndSize)); };
    QCOMPARE(digits(harness, QStringLiteral("1"), QStringLiteral("99999999999999999999")),
             exhausted(10));
}

void tst_UniqueBatches::stopsAtTheFirstReport_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("fileCodes"); // a batch of them first, into a new file
    QTest::addColumn<bool>("whileReading");
    QTest::addColumn<qint64>("stopsAt");
    // A report every 65,536 codes, or every megabyte of lines when sooner.
    const qint64 line = 100000 + kLineEndSize;
    const qint64 megabyteOf16 = (1 << 20) / (16 + kLineEndSize);
    const QString none;
    QTest::newRow("permuted") << 4 << QStringLiteral("16") << QStringLiteral("10000000") << none
                              << false << megabyteOf16;
    QTest::newRow("permuted, into a file")
        << 4 << QStringLiteral("16") << QStringLiteral("10000000") << QStringLiteral("100000")
        << false << megabyteOf16;
    QTest::newRow("permuted, reading") << 4 << QStringLiteral("16") << QStringLiteral("10000000")
                                       << QStringLiteral("200000") << true << qint64(0);
    QTest::newRow("sampled") << 2 << QStringLiteral("5") << QStringLiteral("99999") << none << false
                             << qint64(65536);
    QTest::newRow("sampled, reading") << 2 << QStringLiteral("5") << QStringLiteral("1000")
                                      << QStringLiteral("50000") << true << qint64(0);
    QTest::newRow("no drawn symbol")
        << 4 << QStringLiteral("0") << QStringLiteral("10000000") << none << false << qint64(65536);
    QTest::newRow("codes of 100,000 symbols")
        << 4 << QStringLiteral("100000") << QStringLiteral("5000") << none << false
        << qint64((1 << 20) / line);
}

// A batch asked to stop at its first report, of the file read or of codes
// written, stops there, also when its codes are long: the file keeps what
// stood in it, the batch's header and the whole lines written, all distinct
// and none of them in the file before.
void tst_UniqueBatches::stopsAtTheFirstReport()
{
    QFETCH(int, section);
    QFETCH(QString, length);
    QFETCH(QString, count);
    QFETCH(QString, fileCodes);
    QFETCH(bool, whileReading);
    QFETCH(qint64, stopsAt);
    const QByteArray &alphabet = sectionNumbered(section)->alphabet();
    BatchHarness harness;
    harness.environment.freeDiskSpace = [] { return std::numeric_limits<std::int64_t>::max(); };
    if (!fileCodes.isEmpty())
        QCOMPARE(harness.run(alphabet, length, fileCodes), kSuccess);
    const QByteArray before = harness.fileBytes();
    const ProgressStage stopAt = whileReading ? ProgressStage::Reading : ProgressStage::Writing;
    bool asked = false;
    StopRequest stop;
    harness.environment.stop = &stop;
    harness.environment.progress = [&](ProgressStage stage, std::int64_t, std::int64_t) {
        if (stage == stopAt) {
            asked = true;
            stop.request();
        }
    };
    const QString shown = harness.run(alphabet, length, count);
    QVERIFY(asked);
    const QRegularExpressionMatch cancelled =
        QRegularExpression(QStringLiteral("^已取消，已生成(\\d+)个$")).match(shown);
    QVERIFY2(cancelled.hasMatch(), qPrintable(shown));
    const qint64 written = cancelled.captured(1).toLongLong();
    QCOMPARE(written, stopsAt);
    const QByteArray after = harness.fileBytes();
    QVERIFY(after.startsWith(before));
    // Two empty lines after a block before, the header, the codes.
    const QByteArray block = after.mid(before.size());
    QCOMPARE(block.count('\n'), (before.isEmpty() ? 0 : 2) + 1 + int(written));
    QCOMPARE(block.count("==="), 2);
    QVERIFY(block.endsWith('\n'));
    QVERIFY(allDistinct(codeLines(before) + codeLines(block)));
}

// Codes of ten million symbols go out a piece at a time: whole and of their
// shape when written, and a code stopped halfway is taken back from the
// file, leaving the whole ones before it.
void tst_UniqueBatches::longCodesInPieces()
{
    BatchHarness harness;
    harness.environment.freeDiskSpace = [] { return std::numeric_limits<std::int64_t>::max(); };
    const int length = 10000000;
    QCOMPARE(harness.run(All, QString::number(length), QStringLiteral("2")),
             QStringLiteral("生成成功"));
    const auto isCode = [&](const QByteArray &line) {
        return line.size() == length &&
               std::all_of(line.begin(), line.end(), [](char c) { return All.contains(c); });
    };
    QList<QByteArray> codes = codeLines(harness.fileBytes());
    QCOMPARE(codes.size(), 2);
    for (const QByteArray &line : codes)
        QVERIFY(isCode(line));
    QVERIFY(codes[0] != codes[1]);

    // Stopped in the second code of the next batch, megabytes into it.
    QVERIFY(QFile::remove(CodeFile::fileName()));
    int asked = 0;
    StopRequest stop;
    harness.environment.stop = &stop;
    harness.environment.progress = [&](ProgressStage stage, std::int64_t, std::int64_t) {
        if (stage == ProgressStage::Writing && ++asked >= 60)
            stop.request();
    };
    QCOMPARE(harness.run(All, QString::number(length), QStringLiteral("3")),
             QStringLiteral("已取消，已生成1个"));
    const QByteArray bytes = harness.fileBytes();
    const int header = bytes.indexOf('\n') + 1;
    QCOMPARE(bytes.size(), header + length + 1);
    codes = codeLines(bytes);
    QCOMPARE(codes.size(), 1);
    QVERIFY(isCode(codes[0]));
}

QTEST_MAIN(tst_UniqueBatches)
#include "tst_unique_batches.moc"
