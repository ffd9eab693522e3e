// The plan of a batch: the way its codes are made, the memory it takes, what it writes at least.
#include "alphabets.h"
#include "batch_plan.h"
#include "code_shape.h"
#include "sections.h"

#include <QTest>

// Lets the enum travel in a QVariant, which addColumn and QTEST need for the strategy column. It
// must stand at global scope, before the first use.
Q_DECLARE_METATYPE(BatchPlan::Strategy)

class tst_BatchPlan : public QObject
{
    Q_OBJECT

private slots:
    void plans_data();
    void plans();
};

// The columns up to memoryAtHand are what planBatch is given; those from strategy on are what its
// plan must say.
void tst_BatchPlan::plans_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<qint64>("dashes");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qint64>("bound"); // of the file's lines of the shape
    QTest::addColumn<bool>("boundFromSize");
    QTest::addColumn<qint64>("memoryAtHand");
    QTest::addColumn<BatchPlan::Strategy>("strategy");
    QTest::addColumn<qint64>("memory");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<qint64>("fewestWritten");
    QTest::addColumn<bool>("readsFile");
    QTest::addColumn<bool>("countLinesFirst");

    using S = BatchPlan::Strategy;
    // 2^40 bytes, far above what any row's plan takes, so memory decides nothing in the rows that
    // use it.
    const qint64 plenty = qint64(1) << 40;
    // Bitmaps are whole 64-bit words: ceil(bits / 64) * 8 bytes.
    QTest::newRow("dashes only: every code alike, nothing read")
        << 3 << 2LL << 3LL << 5LL << 10LL << false << plenty << S::Fixed << 0LL << true << 5LL
        << false << false;
    // 10,000 bits fill 156.25 words, so 157 words or 1,256 bytes, and 100 codes at 8 bytes add
    // 800: 2,056 bytes in all.
    QTest::newRow("10,000 codes of 4 digits, new file: sampled")
        << 2 << 4LL << 0LL << 100LL << 0LL << false << plenty << S::Sampled
        << qint64(157 * 8 + 100 * 8) << true << 100LL << false << false;
    // Only 10,000 - 9,990 = 10 codes are certain to be new, so fewestWritten falls to 10 though
    // 100 are asked for.
    QTest::newRow("10,000 codes of 4 digits, 9,990 in the file: 10 at least")
        << 2 << 4LL << 0LL << 100LL << 9990LL << true << plenty << S::Sampled
        << qint64(157 * 8 + 100 * 8) << true << 10LL << true << false;
    QTest::newRow("section 4, 16 symbols, new file: permuted, no memory")
        << 4 << 16LL << 0LL << 1000000LL << 0LL << false << plenty << S::Permuted << 0LL << true
        << 1000000LL << false << false;
    // The reach is the bound plus the count: 11,000,000 indices, a bit each, make exactly 171,875
    // words or 1,375,000 bytes.
    QTest::newRow("section 4 into 10,000,000 counted lines: a bit per index in reach")
        << 4 << 16LL << 0LL << 1000000LL << 10000000LL << false << plenty << S::Permuted
        << qint64(171875 * 8) << true << 1000000LL << true << false;
    // 1,000,000 bytes at hand are fewer than the 1,375,000 needed. The bound is already a true
    // count here, so counting again could not shrink the bitmap.
    QTest::newRow("the same, too little memory, lines counted: refused")
        << 4 << 16LL << 0LL << 1000000LL << 10000000LL << false << 1000000LL << S::Permuted
        << qint64(171875 * 8) << false << 1000000LL << true << false;
    QTest::newRow("the same, too little memory, bound from the size: count the lines")
        << 4 << 16LL << 0LL << 1000000LL << 10000000LL << true << 1000000LL << S::Permuted
        << qint64(171875 * 8) << false << 1000000LL << true << true;
    // 1,001,000,000 bits take 125,125,000 bytes, above 64 MiB (67,108,864). The plan fits, yet
    // counting is wanted, since the true number of lines may be lower.
    QTest::newRow("a bound from the size past 64 MiB of bitmap: count the lines")
        << 4 << 16LL << 0LL << 1000000LL << 1000000000LL << true << plenty << S::Permuted
        << qint64(15640625 * 8) << true << 1000000LL << true << true;
    // 999,995 + 10 would pass the end of the code space, so the reach stops at 1,000,000 bits:
    // 15,625 words, 125,000 bytes.
    QTest::newRow("all 1,000,000 codes of 6 digits less 5: 5 at least, reach the whole space")
        << 2 << 6LL << 0LL << 10LL << 999995LL << false << plenty << S::Permuted
        << qint64(15625 * 8) << true << 5LL << true << false;
    QTest::newRow("codes of 1,000 letters: permuted first symbols")
        << 1 << 1000LL << 0LL << 3LL << 0LL << false << plenty << S::Permuted << 0LL << true << 3LL
        << false << false;
}

void tst_BatchPlan::plans()
{
    QFETCH(int, section);
    QFETCH(qint64, length);
    QFETCH(qint64, dashes);
    QFETCH(qint64, count);
    QFETCH(qint64, bound);
    QFETCH(bool, boundFromSize);
    QFETCH(qint64, memoryAtHand);

    const Section &s = *sectionNumbered(section);
    // The dashes column counts only for a dashed section. In the first row 2 symbols over 3 + 1
    // groups leave 0 in each, so the code is nothing but its dashes.
    const CodeShape shape = s.dashed ? CodeShape::dashed(s.alphabet(), length, dashes)
                                     : CodeShape::plain(s.alphabet(), length);
    // The memory at hand is passed in, not measured, so the rows give the same plan on every
    // machine.
    const BatchPlan plan = planBatch(shape, count, bound, boundFromSize, memoryAtHand);
    QTEST(plan.strategy, "strategy");
    // QTEST compares values of one type, hence the cast to the column's qint64.
    QTEST(qint64(plan.memory), "memory");
    QTEST(plan.fitsInMemory, "fits");
    QTEST(qint64(plan.fewestWritten), "fewestWritten");
    QTEST(plan.readsFile, "readsFile");
    QTEST(plan.countLinesFirst, "countLinesFirst");
}

QTEST_MAIN(tst_BatchPlan)
#include "tst_batch_plan.moc"
