#include "alphabets.h"
#include "form_harness.h"
#include "symbol_stream.h"

#include <QTest>
#include <vector>

class tst_SymbolStream : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { buildAlphabets(); }
    void symbolsAreUniform_data();
    void symbolsAreUniform();
    void secondThreadGivesTheSameSymbols();
};

void tst_SymbolStream::symbolsAreUniform_data()
{
    QTest::addColumn<int>("alphabet");
    QTest::addColumn<double>("bound"); // chi-square, size - 1 degrees, p = 1e-6

    QTest::newRow("alpha") << 0 << 74.6;
    QTest::newRow("num") << 1 << 46.0;
    QTest::newRow("All") << 2 << 90.5;
}

// On a fixed key, so the verdict is the same on every run; the bound sits
// far out in the tail for a fair draw.
void tst_SymbolStream::symbolsAreUniform()
{
    QFETCH(int, alphabet);
    QFETCH(double, bound);

    const QByteArray *alphabets[] = {&alpha, &num, &All};
    const QByteArray &symbols = *alphabets[alphabet];
    RandomSource random(testKey(3));
    SymbolStream stream(random, symbols, 0);
    const int draws = 2000000;
    std::vector<char> drawn(draws);
    stream.copy(drawn.data(), drawn.size());
    std::vector<int> counts(symbols.size());
    for (char symbol : drawn) {
        const int index = symbols.indexOf(symbol);
        QVERIFY(index >= 0);
        ++counts[index];
    }
    const double expected = double(draws) / symbols.size();
    double chiSquare = 0;
    for (int count : counts)
        chiSquare += (count - expected) * (count - expected) / expected;
    QVERIFY2(chiSquare < bound, qPrintable(QString::number(chiSquare)));
}

// Blocks made ahead on a second thread must be used once each and in
// order: a block taken twice would repeat codes, one skipped or swapped
// would make the stream depend on timing.
void tst_SymbolStream::secondThreadGivesTheSameSymbols()
{
    RandomSource oneRandom(testKey(5));
    RandomSource twoRandom(testKey(5));
    const std::int64_t total = 6000000;
    SymbolStream oneThread(oneRandom, All, 0);
    SymbolStream twoThreads(twoRandom, All, total);
    std::vector<char> one(total);
    std::vector<char> two(total);
    // Lengths that end inside blocks and span several of them.
    const std::size_t lengths[] = {16, 1, 7, 70000, 200000, 3};
    std::size_t at = 0;
    for (int i = 0; at < std::size_t(total); ++i) {
        const std::size_t length = std::min(lengths[i % 6], std::size_t(total) - at);
        oneThread.copy(one.data() + at, length);
        twoThreads.copy(two.data() + at, length);
        at += length;
    }
    QVERIFY(one == two);
    // And the stream does not come round to its start again.
    QVERIFY(!std::equal(one.begin(), one.begin() + 65536, one.begin() + 65536));
}

QTEST_APPLESS_MAIN(tst_SymbolStream)
#include "tst_symbol_stream.moc"
