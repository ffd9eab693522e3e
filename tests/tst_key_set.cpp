#include "key_inserter.h"
#include "key_set.h"

#include <QTest>
#include <unordered_set>
#include <vector>

namespace
{

// A hash that falls in bucket of a set of buckets buckets, and whose low 32
// bits are tag: the high 32 bits scaled to the bucket count choose it.
std::uint64_t hashIn(std::uint64_t bucket, std::uint64_t buckets, std::uint32_t tag)
{
    const std::uint64_t high = ((bucket << 32) + buckets - 1) / buckets;
    return high << 32 | tag;
}

} // namespace

class tst_KeySet : public QObject
{
    Q_OBJECT

private slots:
    void insertsOnce();
    void fullBucketsPassOn_data();
    void fullBucketsPassOn();
    void inserterAnswers_data();
    void inserterAnswers();
    void inserterPreparationStops();
};

void tst_KeySet::insertsOnce()
{
    KeySet set(1000);
    std::vector<std::uint64_t> hashes;
    for (std::uint64_t i = 1; i <= 1000; ++i)
        hashes.push_back(i * 0x9E3779B97F4A7C15u);
    for (const std::uint64_t hash : hashes)
        QVERIFY(set.insert(hash));
    for (const std::uint64_t hash : hashes)
        QVERIFY(!set.insert(hash));
    QCOMPARE(set.size(), std::int64_t(1000));
}

void tst_KeySet::fullBucketsPassOn_data()
{
    QTest::addColumn<std::int64_t>("buckets");
    QTest::addColumn<double>("secondPart");
    QTest::addColumn<std::int64_t>("bucket");
    QTest::addColumn<std::int64_t>("next");
    QTest::newRow("first bucket") << std::int64_t(4) << 0.0 << std::int64_t(0) << std::int64_t(1);
    QTest::newRow("last bucket, round to the first")
        << std::int64_t(4) << 0.0 << std::int64_t(3) << std::int64_t(0);
    QTest::newRow("five buckets, last, round to the first")
        << std::int64_t(5) << 0.0 << std::int64_t(4) << std::int64_t(0);
    // 60,000 buckets, the last 30% a second part.
    QTest::newRow("two parts, last of the first, round to its first")
        << std::int64_t(60000) << 0.3 << std::int64_t(41999) << std::int64_t(0);
    QTest::newRow("two parts, last of the second, round to its first")
        << std::int64_t(60000) << 0.3 << std::int64_t(59999) << std::int64_t(42000);
}

// More hashes for one bucket than it has slots: the rest go to the next
// bucket of its part, and every one of them is still found there.
void tst_KeySet::fullBucketsPassOn()
{
    QFETCH(std::int64_t, buckets);
    QFETCH(double, secondPart);
    QFETCH(std::int64_t, bucket);
    QFETCH(std::int64_t, next);
    // 12 hashes a bucket of 16 slots keep it at 3/4, and no more is taken.
    const std::int64_t maxSize = buckets * 12;
    KeySet set(maxSize, secondPart);
    QCOMPARE(KeySet::bytesFor(maxSize), std::int64_t(buckets * 16 * sizeof(std::uint32_t)));
    QCOMPARE(set.parts(), std::size_t(secondPart > 0 ? 2 : 1));
    const auto hash = [buckets](std::int64_t inBucket, std::uint32_t tag) {
        return hashIn(std::uint64_t(inBucket), std::uint64_t(buckets), tag);
    };
    for (std::uint32_t tag = 2; tag <= 41; ++tag)
        QVERIFY(set.insert(hash(bucket, tag)));
    for (std::uint32_t tag = 2; tag <= 41; ++tag)
        QVERIFY2(!set.insert(hash(bucket, tag)), qPrintable(QString::number(tag)));
    // The buckets it spilled into still take their own hashes, and tell
    // them from the spilled ones by the low bits alone.
    QVERIFY(set.insert(hash(next, 42)));
    QVERIFY(!set.insert(hash(next, 20)));
    QCOMPARE(set.partOf(hash(next, 42)), set.partOf(hash(bucket, 2)));
    QCOMPARE(set.size(), std::int64_t(41));
    // Tags of zero and one mark empty and removed slots: both stand for two.
    QVERIFY(!set.insert(hash(bucket, 0)));
    QVERIFY(!set.insert(hash(bucket, 1)));

    // A hash taken out of the full bucket leaves its slot taken: the hashes
    // passed on beyond it are still found, and it may come back.
    QVERIFY(set.remove(hash(bucket, 3)));
    QVERIFY(!set.remove(hash(bucket, 3)));
    QCOMPARE(set.size(), std::int64_t(40));
    for (std::uint32_t tag = 4; tag <= 41; ++tag)
        QVERIFY2(!set.insert(hash(bucket, tag)), qPrintable(QString::number(tag)));
    QVERIFY(set.remove(hash(bucket, 41)));
    QVERIFY(!set.remove(hash(bucket, 41)));
    QVERIFY(set.insert(hash(bucket, 3)));
    QVERIFY(!set.insert(hash(bucket, 3)));
}

void tst_KeySet::inserterAnswers_data()
{
    QTest::addColumn<double>("secondPart");
    QTest::newRow("one part, no second thread") << 0.0;
    QTest::newRow("two parts, a second thread") << 0.7;
}

// Runs handed over one after another, with repeats inside a run and across
// runs, get the answers of one set filled in order: the first of equal
// hashes is the new one. Hashes that differ only in the high or only in
// the low bits stay apart.
void tst_KeySet::inserterAnswers()
{
    QFETCH(double, secondPart);
    KeySet set(1 << 20, secondPart);
    QCOMPARE(set.parts(), std::size_t(secondPart > 0 ? 2 : 1));
    std::unordered_set<std::uint64_t> seen;
    std::int64_t mismatches = 0;
    {
        KeyInserter inserter(set, 0x1234567);
        int ticks = 0;
        QVERIFY(inserter.prepare([&ticks] { return ++ticks > 0; }));
        QVERIFY(ticks > 0);
        // As many runs in flight as the inserter takes, as the batch keeps
        // them: submit one, then collect the oldest once all are in flight.
        constexpr std::uint64_t runs = 100;
        constexpr std::uint64_t most = KeyInserter::kInFlight;
        std::vector<std::uint64_t> inFlight[most];
        const auto collectRun = [&](std::uint64_t run) {
            const std::vector<std::uint64_t> &hashes = inFlight[run % most];
            const bool *fresh = inserter.collect();
            for (std::size_t i = 0; i < hashes.size(); ++i)
                mismatches += fresh[i] != seen.insert(hashes[i]).second;
        };
        for (std::uint64_t run = 0; run < runs; ++run) {
            const std::size_t count = 1 + run * 37 % KeyInserter::kRunSize;
            std::vector<std::uint64_t> &hashes = inFlight[run % most];
            hashes.clear();
            for (std::uint64_t i = 0; i < count; ++i) {
                // A value repeats about every third hash, from this run or
                // an earlier one.
                const std::uint64_t value = (run * 4099 + i) % 300000 / 3 * 3 + (i % 3 == 0);
                hashes.push_back(i % 2 ? value : value << 32);
            }
            std::copy(hashes.begin(), hashes.end(), inserter.nextRun());
            inserter.submit(count);
            if (run + 1 >= most)
                collectRun(run + 1 - most);
        }
        for (std::uint64_t run = runs + 1 - most; run < runs; ++run)
            collectRun(run);
        QCOMPARE(inserter.inFlight(), std::size_t(0));

        // Hashes added without answers, then finish: all in the set after.
        for (std::uint64_t value = 1; value <= 20000; ++value) {
            inserter.add(value * 0x9E3779B97F4A7C15u);
            seen.insert(value * 0x9E3779B97F4A7C15u);
        }
        inserter.finish();
    }
    QCOMPARE(mismatches, std::int64_t(0));
    QCOMPARE(set.size(), std::int64_t(seen.size()));
}

// Preparing a large set can be stopped between slices, with the second
// thread still at its part; the inserter then ends without hanging.
void tst_KeySet::inserterPreparationStops()
{
    KeySet set(std::int64_t(12) << 20, 0.8);
    QCOMPARE(set.parts(), std::size_t(2));
    KeyInserter inserter(set, 1);
    int ticks = 0;
    QVERIFY(!inserter.prepare([&ticks] { return ++ticks < 3; }));
    QCOMPARE(ticks, 3);
}

QTEST_APPLESS_MAIN(tst_KeySet)
#include "tst_key_set.moc"
