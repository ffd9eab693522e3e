// Random symbols: uniform, the same however asked for, of one keystream each.
#include "alphabets.h"
#include "batch_harness.h"
#include "symbol_stream.h"

#include <QTest>
#include <vector>

class tst_SymbolStream : public QObject
{
    Q_OBJECT

private slots:
    void symbolsAreUniform_data();
    void symbolsAreUniform();
    void sameSymbolsHoweverAskedFor();
    void streamsOfOneSourceShareNoBytes();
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
    SymbolStream stream(random, symbols, false);
    const int draws = 2000000;
    std::vector<char> drawn(draws);
    stream.copy(drawn.data(), drawn.size());
    std::vector<int> counts(symbols.size());
    for (char symbol : drawn) {
        const int index = symbols.indexOf(symbol);
        QVERIFY(index >= 0);
        ++counts[index];
    }
    const double statistic = chiSquare(counts);
    QVERIFY2(statistic < bound, qPrintable(QString::number(statistic)));
}

// However the symbols are asked for, a few at a time or all at once, on
// one thread or with blocks made ahead on a second, the stream is the
// same: blocks must be used once each and in order, since a block taken
// twice would repeat codes and one skipped or swapped would make the
// stream depend on timing.
void tst_SymbolStream::sameSymbolsHoweverAskedFor()
{
    const std::int64_t total = 6000000;
    RandomSource wholeRandom(testKey(5));
    SymbolStream whole(wholeRandom, All, false);
    std::vector<char> expected(total);
    whole.copy(expected.data(), expected.size());
    // And the stream does not come round to its start again.
    QVERIFY(!std::equal(expected.begin(), expected.begin() + 65536, expected.begin() + 65536));

    for (const bool threaded : {false, true}) {
        RandomSource random(testKey(5));
        SymbolStream stream(random, All, threaded);
        std::vector<char> pieces(total);
        // Lengths of codes, and lengths that end inside blocks and span
        // several of them.
        const std::size_t lengths[] = {16, 1, 7, 8, 9, 13, 70000, 200000, 3, 12};
        std::size_t at = 0;
        for (int i = 0; at < std::size_t(total); ++i) {
            const std::size_t length = std::min(lengths[i % 10], std::size_t(total) - at);
            stream.copy(pieces.data() + at, length);
            at += length;
        }
        QVERIFY2(pieces == expected, threaded ? "second thread" : "one thread");
    }
}

// Two streams keyed from one source, alive at once and read in turns, draw
// from keystreams of their own: their symbols differ, as do those of a
// stream keyed after them.
void tst_SymbolStream::streamsOfOneSourceShareNoBytes()
{
    RandomSource random(testKey(9));
    SymbolStream first(random, All, false);
    SymbolStream second(random, All, false);
    QByteArray a(64, '\0');
    QByteArray b(64, '\0');
    for (int i = 0; i < 64; i += 16) {
        first.copy(a.data() + i, 16);
        second.copy(b.data() + i, 16);
    }
    QVERIFY(a != b);
    SymbolStream third(random, All, 0);
    QByteArray c(64, '\0');
    third.copy(c.data(), 64);
    QVERIFY(c != a && c != b);
}

QTEST_APPLESS_MAIN(tst_SymbolStream)
#include "tst_symbol_stream.moc"
