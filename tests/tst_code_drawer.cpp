#include "alphabets.h"
#include "code_drawer.h"
#include "form_harness.h"
#include "line_hash.h"

#include <QRegularExpression>
#include <QTest>

class tst_CodeDrawer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { buildAlphabets(); }
    void linesAndHashesAgree_data();
    void linesAndHashesAgree();
    void everyPlaceIsUniform_data();
    void everyPlaceIsUniform();
};

void tst_CodeDrawer::linesAndHashesAgree_data()
{
    QTest::addColumn<int>("alphabet");
    QTest::addColumn<qint64>("groups");
    QTest::addColumn<qint64>("groupLength");
    QTest::addColumn<QString>("pattern");

    QTest::newRow("16 letters and digits")
        << 2 << qint64(1) << qint64(16) << QStringLiteral("[A-Z0-9]{16}");
    QTest::newRow("odd length") << 0 << qint64(1) << qint64(13) << QStringLiteral("[A-Z]{13}");
    QTest::newRow("one symbol") << 1 << qint64(1) << qint64(1) << QStringLiteral("[0-9]");
    QTest::newRow("groups of three")
        << 0 << qint64(5) << qint64(3) << QStringLiteral("[A-Z]{3}(-[A-Z]{3}){4}");
    QTest::newRow("groups of four")
        << 0 << qint64(4) << qint64(4) << QStringLiteral("[A-Z]{4}(-[A-Z]{4}){3}");
    QTest::newRow("long code") << 2 << qint64(1) << qint64(301) << QStringLiteral("[A-Z0-9]{301}");
}

// A drawn code has its shape, and hashes exactly as the same text read
// back from a file does; otherwise codes in the file would not be seen.
void tst_CodeDrawer::linesAndHashesAgree()
{
    QFETCH(int, alphabet);
    QFETCH(qint64, groups);
    QFETCH(qint64, groupLength);
    QFETCH(QString, pattern);

    const QByteArray *alphabets[] = {&alpha, &num, &All};
    const CodeShape shape(*alphabets[alphabet], groups, groupLength);
    RandomSource random(testKey(9));
    CodeDrawer drawer(shape, random, 2000);
    const QRegularExpression code(QStringLiteral("^%1$").arg(pattern));
    std::string text(static_cast<std::size_t>(shape.lineLength()), ' ');
    for (int i = 0; i < 2000; ++i) {
        const std::uint64_t hash = drawer.draw(text.data());
        QVERIFY(code.match(QString::fromStdString(text)).hasMatch());
        QCOMPARE(hash, LineHash::of(text));
    }
}

void tst_CodeDrawer::everyPlaceIsUniform_data()
{
    QTest::addColumn<int>("alphabet");
    QTest::addColumn<double>("bound"); // chi-square, size - 1 degrees, p = 1e-6
    QTest::newRow("alpha") << 0 << 74.6;
    QTest::newRow("num") << 1 << 46.0;
    QTest::newRow("All") << 2 << 90.5;
}

// Codes of five symbols: an odd length, so that the places of a code meet
// the symbol pairs at both offsets; each place is checked over a million
// draws, made on a second thread.
void tst_CodeDrawer::everyPlaceIsUniform()
{
    QFETCH(int, alphabet);
    QFETCH(double, bound);

    const QByteArray *alphabets[] = {&alpha, &num, &All};
    const QByteArray &symbols = *alphabets[alphabet];
    const CodeShape shape(symbols, 1, 5);
    const int codes = 1000000;
    RandomSource random(testKey(11));
    CodeDrawer drawer(shape, random, codes);
    std::vector<std::vector<int>> counts(5, std::vector<int>(symbols.size()));
    std::string code(5, ' ');
    for (int i = 0; i < codes; ++i) {
        drawer.draw(code.data());
        for (int place = 0; place < 5; ++place)
            ++counts[place][symbols.indexOf(code[place])];
    }
    for (int place = 0; place < 5; ++place) {
        const double statistic = chiSquare(counts[place]);
        QVERIFY2(statistic < bound,
                 qPrintable(QStringLiteral("place %1: %2").arg(place).arg(statistic)));
    }
}

QTEST_APPLESS_MAIN(tst_CodeDrawer)
#include "tst_code_drawer.moc"
