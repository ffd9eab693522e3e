// The pair draw maps each 16-bit value to its two symbols exactly.
#include "symbol_pair_draw.h"

#include <QHash>
#include <QTest>
#include <vector>

Q_DECLARE_METATYPE(SymbolPairDraw::Instructions)

class tst_SymbolPairDraw : public QObject
{
    Q_OBJECT

private slots:
    void mappingIsExact_data();
    void mappingIsExact();
};

void tst_SymbolPairDraw::mappingIsExact_data()
{
    QTest::addColumn<QByteArray>("alphabet");
    QTest::addColumn<SymbolPairDraw::Instructions>("instructions");
    // The sections' alphabets, and two of the command's whose pairs divide
    // 65,536: every value is accepted.
    const QByteArray alphabets[] = {
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "0123456789", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "ab",
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"};
    const char *names[] = {"alpha", "num", "All", "two symbols", "64 symbols"};
    for (int i = 0; i < 5; ++i) {
        QTest::addRow("%s, fastest", names[i])
            << alphabets[i] << SymbolPairDraw::Instructions::Fastest;
        QTest::addRow("%s, portable", names[i])
            << alphabets[i] << SymbolPairDraw::Instructions::Portable;
    }
}

// Every 16-bit value fed to the draw once, in an order that mixes accepted
// and rejected ones: the output must be exactly the pairs of the accepted
// values in order, each pair of symbols must come from the same number of
// values, and only the remainder above the last whole multiple may be
// thrown away. Runs that do not fill whole vectors take the rest apart.
void tst_SymbolPairDraw::mappingIsExact()
{
    QFETCH(QByteArray, alphabet);
    QFETCH(SymbolPairDraw::Instructions, instructions);
    const unsigned size = unsigned(alphabet.size());
    const unsigned pairs = size * size;
    const unsigned accepted = 65536 - 65536 % pairs;

    std::vector<unsigned> order;
    std::vector<std::uint8_t> bytes;
    for (unsigned i = 0; i < 65536; ++i) {
        const unsigned value = (i * 40503u) & 0xFFFF; // odd factor: each value once
        order.push_back(value);
        bytes.push_back(std::uint8_t(value & 0xFF));
        bytes.push_back(std::uint8_t(value >> 8));
    }
    const SymbolPairDraw draw(alphabet.constData(), size, instructions);
    if (instructions == SymbolPairDraw::Instructions::Fastest && !draw.isWide())
        QSKIP("no wide path here: the processor lacks AVX-512 VBMI2, or this alphabet has no "
              "exact 16-bit division");

    const std::size_t runs[][2] = {{0, 65536}, {1, 31}, {5, 33}, {100, 1000}, {7, 65529}};
    for (const auto &run : runs) {
        const std::size_t first = run[0];
        const std::size_t count = run[1];
        QByteArray expected;
        for (std::size_t i = first; i < first + count; ++i) {
            if (order[i] < accepted) {
                const unsigned pair = order[i] % pairs;
                expected.append(alphabet[int(pair / size)]).append(alphabet[int(pair % size)]);
            }
        }
        QByteArray out(int(2 * count), '\0');
        const std::size_t symbols = draw.fill(bytes.data() + 2 * first, count, out.data());
        out.truncate(int(symbols));
        QCOMPARE(out, expected);
    }

    QByteArray all(2 * 65536, '\0');
    all.truncate(int(draw.fill(bytes.data(), 65536, all.data())));
    QCOMPARE(all.size(), int(2 * accepted));
    QHash<QByteArray, int> perPair;
    for (int i = 0; i < all.size(); i += 2)
        ++perPair[all.mid(i, 2)];
    QCOMPARE(perPair.size(), int(pairs));
    for (int count : perPair)
        QCOMPARE(count, int(65536 / pairs));
}

QTEST_APPLESS_MAIN(tst_SymbolPairDraw)
#include "tst_symbol_pair_draw.moc"
