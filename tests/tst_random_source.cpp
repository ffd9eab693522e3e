#include "form_harness.h"
#include "random_source.h"

#include <QTest>
#include <vector>

// Statistical checks run on a fixed key, so they give the same verdict on
// every run; the bounds sit far out in the tail (p < 1e-6 for a fair draw).
namespace
{

// Hands out one chosen value, then zeros: tells whether a draw took the
// chosen value or threw it away and asked again.
struct ScriptedBytes {
    unsigned value;
    int asked = 0;
    std::uint8_t next() { return ++asked == 1 ? std::uint8_t(value) : 0; }
    std::uint16_t next16() { return ++asked == 1 ? std::uint16_t(value) : 0; }
};

} // namespace

class tst_RandomSource : public QObject
{
    Q_OBJECT

private slots:
    void fixedKeyRepeats();
    void processSourceIsKeyedFromEntropy();
    void mappingsAreExact_data();
    void mappingsAreExact();
    void symbolsAreUniform_data();
    void symbolsAreUniform();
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

void tst_RandomSource::mappingsAreExact_data()
{
    QTest::addColumn<QByteArray>("alphabet");
    QTest::newRow("alpha") << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    QTest::newRow("num") << QByteArray("0123456789");
    QTest::newRow("All") << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
}

// Every byte, and every 16-bit value, fed to the draws once: each symbol
// and each pair of symbols must come from the same number of values, and
// only the remainder above the last whole multiple may be thrown away.
void tst_RandomSource::mappingsAreExact()
{
    QFETCH(QByteArray, alphabet);
    const unsigned size = unsigned(alphabet.size());

    const SymbolDraw draw(size);
    std::vector<int> perSymbol(size);
    int rejected = 0;
    for (unsigned value = 0; value < 256; ++value) {
        ScriptedBytes bytes{value};
        const unsigned index = draw(bytes);
        if (bytes.asked > 1) {
            ++rejected;
            continue;
        }
        QVERIFY(index < size);
        ++perSymbol[index];
    }
    QCOMPARE(rejected, int(256 % size));
    for (int count : perSymbol)
        QCOMPARE(count, int(256 / size));

    const SymbolPairDraw drawPair(alphabet.constData(), size);
    QHash<std::uint16_t, int> perPair;
    rejected = 0;
    for (unsigned value = 0; value < 65536; ++value) {
        ScriptedBytes bytes{value};
        const std::uint16_t pair = drawPair(bytes);
        if (bytes.asked > 1) {
            ++rejected;
            continue;
        }
        QVERIFY(alphabet.contains(char(pair & 0xFF)) && alphabet.contains(char(pair >> 8)));
        ++perPair[pair];
    }
    QCOMPARE(rejected, int(65536 % (size * size)));
    QCOMPARE(perPair.size(), int(size * size));
    for (int count : perPair)
        QCOMPARE(count, int(65536 / (size * size)));
}

void tst_RandomSource::symbolsAreUniform_data()
{
    QTest::addColumn<unsigned>("size");
    QTest::addColumn<double>("bound"); // chi-square, size - 1 degrees, p = 1e-6

    QTest::newRow("alpha") << 26u << 74.6;
    QTest::newRow("num") << 10u << 46.0;
    QTest::newRow("All") << 36u << 90.5;
}

void tst_RandomSource::symbolsAreUniform()
{
    QFETCH(unsigned, size);
    QFETCH(double, bound);

    RandomSource random(testKey(3));
    const SymbolDraw draw(size);
    const int draws = 2000000;
    std::vector<int> counts(size);
    for (int i = 0; i < draws; ++i) {
        const unsigned index = draw(random);
        QVERIFY(index < size);
        ++counts[index];
    }
    const double expected = double(draws) / size;
    double chiSquare = 0;
    for (int count : counts)
        chiSquare += (count - expected) * (count - expected) / expected;
    QVERIFY2(chiSquare < bound, qPrintable(QString::number(chiSquare)));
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
