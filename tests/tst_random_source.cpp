// The keystream: repeatable on a fixed key, keyed from the system otherwise, uniform draws.
#include "batch_harness.h"
#include "random_source.h"

#include <QTest>
#include <vector>

// Statistical checks run on a fixed key, so they give the same verdict on
// every run; the bounds sit far out in the tail (p < 1e-6 for a fair draw).
class tst_RandomSource : public QObject
{
    Q_OBJECT

private slots:
    void fixedKeyRepeats();
    void processSourceIsKeyedFromEntropy();
    void wideBoundsAreUniform();
};

void tst_RandomSource::fixedKeyRepeats()
{
    RandomSource first(testKey(1));
    RandomSource second(testKey(1));
    RandomSource other(testKey(2));
    std::vector<std::uint64_t> a, b, c;
    // More than one block, so refills repeat too.
    for (int i = 0; i < 20000; ++i) {
        a.push_back(first.nextWord());
        b.push_back(second.nextWord());
        c.push_back(other.nextWord());
    }
    QVERIFY(a == b);
    QVERIFY(a != c);
    // No block of the stream repeats an earlier one.
    QVERIFY(!std::equal(a.begin(), a.begin() + 8192, a.begin() + 8192));
}

void tst_RandomSource::processSourceIsKeyedFromEntropy()
{
    RandomSource &process = RandomSource::process();
    QCOMPARE(&process, &RandomSource::process());
    RandomSource zeroKey(RandomSource::Key{});
    bool differs = false;
    for (int i = 0; i < 4; ++i)
        differs |= process.nextWord() != zeroKey.nextWord();
    QVERIFY(differs);
}

void tst_RandomSource::wideBoundsAreUniform()
{
    // With a bound of 3/4 of 2^64, a plain modulo would give the lowest
    // quarter of 2^64 twice the weight: half of the draws instead of a third.
    RandomSource random(testKey(4));
    const std::uint64_t bound = std::uint64_t(3) << 62;
    const int draws = 300000;
    int low = 0;
    for (int i = 0; i < draws; ++i) {
        const std::uint64_t value = random.uniform(bound);
        QVERIFY(value < bound);
        low += value < (std::uint64_t(1) << 62) ? 1 : 0;
    }
    QVERIFY2(qAbs(low - draws / 3) < 2000, qPrintable(QString::number(low)));
    QCOMPARE(random.uniform(1), std::uint64_t(0));
}

QTEST_APPLESS_MAIN(tst_RandomSource)
#include "tst_random_source.moc"
