// The check symbol: for every alphabet size, every wrong symbol and every swap of neighbours
// caught.
#include "check_symbol.h"

#include <QTest>

#include <algorithm>
#include <vector>

class tst_CheckSymbol : public QObject
{
    Q_OBJECT

private slots:
    void groupAndPermutation();
    void everySlipOfShortCodesCaught();
    void placesAgreeWithTheGroup();
    void workedExamplesOfTheDocs_data();
    void workedExamplesOfTheDocs();
};

// For each size, the group's laws and the permutation's antisymmetry, all
// elements enumerated: then no code of any length lets a wrong symbol or a
// swap of two neighbouring different symbols through. Two symbols are too
// few for swaps; every size above two catches them.
void tst_CheckSymbol::groupAndPermutation()
{
    for (unsigned n = 2; n <= 94; ++n) {
        const CheckSymbol check(n);
        QCOMPARE(check.catchesSwaps(), n != 2);
        std::vector<bool> image(n);
        for (unsigned a = 0; a < n; ++a) {
            QCOMPARE(check.product(0, a), a);
            QCOMPARE(check.product(a, 0), a);
            QCOMPARE(check.product(a, check.inverse(a)), 0u);
            for (unsigned b = 0; b < n; ++b) {
                for (unsigned c = 0; c < n; ++c) {
                    if (check.product(check.product(a, b), c) !=
                        check.product(a, check.product(b, c)))
                        QFAIL(qPrintable(QStringLiteral("%1: not associative").arg(n)));
                }
                const bool swapSeen =
                    check.product(check.sigma(a, 1), b) != check.product(check.sigma(b, 1), a);
                if (a != b && swapSeen != check.catchesSwaps())
                    QFAIL(
                        qPrintable(QStringLiteral("%1: a swap of %2 and %3").arg(n).arg(a).arg(b)));
            }
            image[check.sigma(a, 1)] = true;
        }
        QVERIFY(std::find(image.begin(), image.end(), false) == image.end());
    }
}

// The codes themselves: every code of four symbols (three drawn and the
// check symbol) of sizes up to 40, every code of three above; each with
// every symbol replaced by every other and every neighbour pair swapped.
void tst_CheckSymbol::everySlipOfShortCodesCaught()
{
    for (unsigned n = 2; n <= 94; ++n) {
        const CheckSymbol check(n);
        const std::size_t length = n <= 40 ? 4 : 3;
        std::vector<std::uint8_t> code(length, 0);
        std::size_t codes = 1;
        for (std::size_t i = 1; i < length; ++i)
            codes *= n;
        for (std::size_t number = 0; number < codes; ++number) {
            std::size_t rest = number;
            for (std::size_t i = 0; i + 1 < length; ++i, rest /= n)
                code[i] = std::uint8_t(rest % n);
            code[length - 1] = std::uint8_t(check.checkOf(code.data(), length - 1));
            if (!check.isRight(code.data(), length))
                QFAIL(qPrintable(QStringLiteral("%1: a code's own check symbol").arg(n)));
            std::vector<std::uint8_t> slip = code;
            for (std::size_t i = 0; i < length; ++i) {
                for (unsigned other = 0; other < n; ++other) {
                    if (other == code[i])
                        continue;
                    slip[i] = std::uint8_t(other);
                    if (check.isRight(slip.data(), length))
                        QFAIL(qPrintable(QStringLiteral("%1: a wrong symbol").arg(n)));
                }
                slip[i] = code[i];
                if (i + 1 < length && code[i] != code[i + 1]) {
                    std::swap(slip[i], slip[i + 1]);
                    if (check.isRight(slip.data(), length) && check.catchesSwaps())
                        QFAIL(qPrintable(QStringLiteral("%1: a swap").arg(n)));
                    std::swap(slip[i], slip[i + 1]);
                }
            }
        }
    }
}

// The tables that make check symbols fast give the group's own, for every
// size and number of places.
void tst_CheckSymbol::placesAgreeWithTheGroup()
{
    std::uint32_t state = 12345;
    for (unsigned n = 2; n <= 94; ++n) {
        const CheckSymbol check(n);
        QByteArray alphabet;
        for (unsigned i = 0; i < n; ++i)
            alphabet += char(33 + (i * 37) % 94); // printable, out of order
        for (std::size_t count : {1, 2, 7, 15, 64}) {
            const CheckSymbolPlaces places(check, alphabet, count);
            for (int code = 0; code < 100; ++code) {
                QByteArray symbols;
                std::vector<std::uint8_t> indices;
                for (std::size_t i = 0; i < count; ++i) {
                    state = state * 1664525u + 1013904223u;
                    indices.push_back(std::uint8_t((state >> 16) % n));
                    symbols += alphabet[indices.back()];
                }
                if (places.checkOf(symbols.constData()) !=
                    alphabet[int(check.checkOf(indices.data(), count))])
                    QFAIL(qPrintable(QStringLiteral("%1 symbols, %2 places").arg(n).arg(count)));
            }
        }
    }
}

void tst_CheckSymbol::workedExamplesOfTheDocs_data()
{
    QTest::addColumn<QByteArray>("alphabet");
    QTest::addColumn<QByteArray>("code"); // with its check symbol last
    const QByteArray letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    QTest::newRow("section 1") << letters << QByteArray("QHZBWJXI");
    QTest::newRow("section 2") << QByteArray("0123456789") << QByteArray("123458");
    QTest::newRow("section 4") << letters + "0123456789" << QByteArray("SAD3S2YE34C4");
}

// The worked examples of docs/check-symbol.md, from which a shop writes a
// check of its own: the page and the code agree.
void tst_CheckSymbol::workedExamplesOfTheDocs()
{
    QFETCH(QByteArray, alphabet);
    QFETCH(QByteArray, code);
    const CheckSymbol check(unsigned(alphabet.size()));
    std::vector<std::uint8_t> symbols;
    for (const char c : code)
        symbols.push_back(std::uint8_t(alphabet.indexOf(c)));
    QCOMPARE(alphabet[int(check.checkOf(symbols.data(), symbols.size() - 1))], code.back());
    QVERIFY(check.isRight(symbols.data(), symbols.size()));
}

QTEST_APPLESS_MAIN(tst_CheckSymbol)
#include "tst_check_symbol.moc"
