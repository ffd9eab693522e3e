#include "form_harness.h"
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
    void pairMappingIsExact_data();
    void pairMappingIsExact();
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

void tst_RandomSource::pairMappingIsExact_data()
{
    QTest::addColumn<QByteArray>("alphabet");
    QTest::newRow("alpha") << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    QTest::newRow("num") << QByteArray("0123456789");
    QTest::newRow("All") << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
}

// Every 16-bit value fed to the pair draw once, in an order that mixes
// accepted and rejected ones: each pair of symbols must come from the same
// number of values, only the remainder above the last whole multiple may
// be thrown away, and nothing of a rejected value may stay in the output.
void tst_RandomSource::pairMappingIsExact()
{
    QFETCH(QByteArray, alphabet);
    const unsigned size = unsigned(alphabet.size());
    const unsigned pairs = size * size;

    std::vector<std::uint8_t> values;
    for (unsigned i = 0; i < 65536; ++i) {
        const unsigned value = (i * 40503u) & 0xFFFF; // odd factor: each value once
        values.push_back(std::uint8_t(value & 0xFF));
        values.push_back(std::uint8_t(value >> 8));
    }
    const SymbolPairDraw draw(alphabet.constData(), size);
    std::vector<char> out(values.size());
    const std::size_t symbols = draw.fill(values.data(), 65536, out.data());
    QCOMPARE(symbols, std::size_t(2 * (65536 - 65536 % pairs)));

    QHash<QByteArray, int> perPair;
    for (std::size_t i = 0; i < symbols; i += 2) {
        QVERIFY(alphabet.contains(out[i]) && alphabet.contains(out[i + 1]));
        ++perPair[QByteArray(out.data() + i, 2)];
    }
    QCOMPARE(perPair.size(), int(pairs));
    for (int count : perPair)
        QCOMPARE(count, int(65536 / pairs));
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
