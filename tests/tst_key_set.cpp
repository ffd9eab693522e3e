#include "key_set.h"

#include <QTest>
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
    QTest::addColumn<std::uint64_t>("buckets");
    QTest::addColumn<std::uint64_t>("bucket");
    QTest::newRow("first bucket") << std::uint64_t(4) << std::uint64_t(0);
    QTest::newRow("last bucket, round to the first") << std::uint64_t(4) << std::uint64_t(3);
    QTest::newRow("five buckets, last, round to the first") << std::uint64_t(5) << std::uint64_t(4);
}

// More hashes for one bucket than it has slots: the rest go to the next
// bucket, and every one of them is still found there.
void tst_KeySet::fullBucketsPassOn()
{
    QFETCH(std::uint64_t, buckets);
    QFETCH(std::uint64_t, bucket);
    // 12 hashes a bucket of 16 slots keep it at 3/4, and no more is taken.
    const auto maxSize = std::int64_t(buckets * 12);
    KeySet set(maxSize);
    QCOMPARE(KeySet::bytesFor(maxSize), std::int64_t(buckets * 16 * sizeof(std::uint32_t)));
    for (std::uint32_t tag = 1; tag <= 40; ++tag)
        QVERIFY(set.insert(hashIn(bucket, buckets, tag)));
    for (std::uint32_t tag = 1; tag <= 40; ++tag)
        QVERIFY2(!set.insert(hashIn(bucket, buckets, tag)), qPrintable(QString::number(tag)));
    // The buckets it spilled into still take their own hashes, and tell
    // them from the spilled ones by the low bits alone.
    const std::uint64_t next = (bucket + 1) % buckets;
    QVERIFY(set.insert(hashIn(next, buckets, 41)));
    QVERIFY(!set.insert(hashIn(next, buckets, 20)));
    QCOMPARE(set.size(), std::int64_t(41));
    // A tag of zero marks an empty slot, so it stands for one.
    QVERIFY(!set.insert(hashIn(bucket, buckets, 0)));
}

QTEST_APPLESS_MAIN(tst_KeySet)
#include "tst_key_set.moc"
