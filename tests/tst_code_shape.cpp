// Code shapes: lengths, groups, matching and packing.
#include "alphabets.h"
#include "code_shape.h"
#include "line_halves.h"

#include <QTest>
#include <limits>

// Checks the arithmetic of a shape, the packing of codes into 64-bit keys and back, and which
// texts count as codes of a shape.
class tst_CodeShape : public QObject
{
    Q_OBJECT

private slots:
    void dashed_data();
    void dashed();
    void keysRoundTrip();
    void packableLimit();
    void matchesOnlyItsShape();
    void dashInTheAlphabetReadByPlace();
};

// The rule behind the rows: groups = dashes + 1, groupLength = codenum / groups rounded down,
// lineLength = groups * groupLength + dashes. The later rows check that odd or huge arguments
// neither divide by zero nor overflow.
void tst_CodeShape::dashed_data()
{
    QTest::addColumn<qint64>("codenum");
    QTest::addColumn<qint64>("chrcount");
    QTest::addColumn<qint64>("groups");
    QTest::addColumn<qint64>("groupLength");
    QTest::addColumn<qint64>("lineLength");

    constexpr qint64 maxValue = std::numeric_limits<qint64>::max();
    QTest::newRow("16 in 4 groups")
        << qint64(16) << qint64(3) << qint64(4) << qint64(4) << qint64(19);
    // 10 / 3 gives 3 symbols a group, so one of the ten is dropped and the line has 3 * 3 + 2 = 11
    // characters.
    QTest::newRow("remainder dropped")
        << qint64(10) << qint64(2) << qint64(3) << qint64(3) << qint64(11);
    QTest::newRow("no dash") << qint64(5) << qint64(0) << qint64(1) << qint64(5) << qint64(5);
    QTest::newRow("fewer letters than groups")
        << qint64(2) << qint64(3) << qint64(4) << qint64(0) << qint64(3);
    // A negative length counts as no symbols, leaving just the two dashes.
    QTest::newRow("negative length")
        << qint64(-4) << qint64(2) << qint64(3) << qint64(0) << qint64(2);
    // -1 + 1 gives 0 groups, by which the length must not be divided; the line is empty.
    QTest::newRow("minus one dash")
        << qint64(5) << qint64(-1) << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("minus two dashes")
        << qint64(5) << qint64(-2) << qint64(0) << qint64(0) << qint64(0);
    // One more than the largest dash count would overflow, so the groups stay at maxValue, and a
    // line of empty groups has one dash fewer than that.
    QTest::newRow("huge dash count")
        << qint64(5) << maxValue << maxValue << qint64(0) << maxValue - 1;
    // The line would need maxValue symbols and nearly as many dashes; its length stops at maxValue
    // instead of wrapping round.
    QTest::newRow("huge everything") << maxValue << maxValue << maxValue << qint64(1) << maxValue;
}

void tst_CodeShape::dashed()
{
    QFETCH(qint64, codenum);
    QFETCH(qint64, chrcount);
    QFETCH(qint64, groups);
    QFETCH(qint64, groupLength);
    QFETCH(qint64, lineLength);

    const CodeShape shape = CodeShape::dashed(alpha, codenum, chrcount);
    QCOMPARE(qint64(shape.groupCount()), groups);
    QCOMPARE(qint64(shape.groupLength()), groupLength);
    QCOMPARE(qint64(shape.lineLength()), lineLength);
}

void tst_CodeShape::keysRoundTrip()
{
    const CodeShape shape = CodeShape::dashed(All, 6, 2);
    QVERIFY(shape.isPackable());
    QCOMPARE(shape.codeSpace(), std::uint64_t(36) * 36 * 36 * 36 * 36 * 36);
    const std::string code = "A9-Z0-QK";
    QVERIFY(shape.matches(code));
    // The key reads the symbols as digits in base 36, the last one lowest, and skips the dashes:
    // AA-AA-AB is 1.
    const std::uint64_t key = shape.packedKeyOf(code);
    std::string back(code.size(), ' ');
    // writeCode fills memory the caller provides, so the string is given the code's full length
    // first.
    shape.writeCode(key, back.data());
    QCOMPARE(back, code);
    QCOMPARE(shape.packedKeyOf("AA-AA-AA"), std::uint64_t(0));
    QCOMPARE(shape.packedKeyOf("AA-AA-AB"), std::uint64_t(1));
}

// A shape is packable when its code space fits in 64 bits. For digits, 10^19 is below 2^64 (about
// 1.8 * 10^19) and 10^20 is above it.
void tst_CodeShape::packableLimit()
{
    // 26^13 < 2^64 < 26^14
    QVERIFY(CodeShape::plain(alpha, 13).isPackable());
    QVERIFY(!CodeShape::plain(alpha, 14).isPackable());
    QVERIFY(CodeShape::plain(num, 19).isPackable());
    QVERIFY(!CodeShape::plain(num, 20).isPackable());
}

void tst_CodeShape::matchesOnlyItsShape()
{
    const CodeShape shape = CodeShape::dashed(alpha, 4, 1);
    QVERIFY(shape.matches("AB-CD"));
    QVERIFY(!shape.matches("AB-C1"));
    // The right length of 5, but a letter where the dash belongs.
    QVERIFY(!shape.matches("ABCDE"));
    QVERIFY(!shape.matches("AB-CDE"));
    QVERIFY(!shape.matches("ab-cd"));
    QVERIFY(!CodeShape::plain(num, 3).matches("12A"));
    QVERIFY(CodeShape::plain(All, 3).matches("12A"));
}

// An alphabet that holds '-': a dash between groups is no symbol, a dash
// within one is. Each code of the shape reads back to its own key and
// halves, the same as the code with '-' spelt as another symbol.
void tst_CodeShape::dashInTheAlphabetReadByPlace()
{
    // Six symbols from an alphabet of three give 3^6 = 729 codes, few enough to try every one.
    const CodeShape dashed = CodeShape::dashed("AB-", 6, 2);
    const CodeShape spelt = CodeShape::dashed("ABC", 6, 2);
    QCOMPARE(dashed.codeSpace(), std::uint64_t(729));
    const LineHalves dashedHalves(dashed, 6);
    const LineHalves speltHalves(spelt, 6);
    for (std::uint64_t key = 0; key < dashed.codeSpace(); ++key) {
        std::string code(std::size_t(dashed.lineLength()), ' ');
        dashed.writeCode(key, code.data());
        QVERIFY(dashed.matches(code));
        QCOMPARE(dashed.packedKeyOf(code), key);
        std::string other = code;
        for (std::size_t i = 0; i < other.size(); ++i) {
            // In a line such as AB-AB-AB, places 2 and 5 separate the groups and stay dashes. At
            // the other places '-' is the third symbol, which the second alphabet spells C.
            if (i % 3 != 2 && other[i] == '-')
                other[i] = 'C';
        }
        Ff1::Halves x{}, y{};
        QVERIFY(dashedHalves.halves(code, x));
        QVERIFY(speltHalves.halves(other, y));
        QVERIFY2(x.a == y.a && x.b == y.b, code.c_str());
    }
    // '-' has index 2, so six of them make the highest key: 2 * (243 + 81 + 27 + 9 + 3 + 1) = 728.
    QCOMPARE(dashed.packedKeyOf("--------"), std::uint64_t(728));
    // Eight characters, all of them in the alphabet, but without the dashes that places 2 and 5
    // must hold.
    QVERIFY(!dashed.matches("AAAAAAAA"));
}

QTEST_APPLESS_MAIN(tst_CodeShape)
#include "tst_code_shape.moc"
