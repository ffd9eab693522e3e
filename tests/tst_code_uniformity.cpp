// The codes of real batches: the right shape, and every symbol of every place equally likely.
#include "alphabets.h"
#include "batch.h"
#include "batch_harness.h"
#include "batch_lines.h"
#include "code_file.h"
#include "sections.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class tst_CodeUniformity : public QObject
{
    Q_OBJECT

private slots:
    void everyPlaceIsUniform_data();
    void everyPlaceIsUniform();
};

void tst_CodeUniformity::everyPlaceIsUniform_data()
{
    QTest::addColumn<int>("alphabet");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("pattern");
    // Chi-square bounds at p = 1e-6: size - 1 degrees for a place, size^2 - 1
    // for a pair of places.
    QTest::addColumn<double>("placeBound");
    QTest::addColumn<double>("pairBound");
    // Seven symbols: halves of three and four, permuted whole. Thirty of
    // the 36: the first 24 permuted, the rest drawn.
    QTest::newRow("letters") << 0 << QStringLiteral("7") << QStringLiteral("[A-Z]{7}") << 74.6
                             << 864.4;
    QTest::newRow("digits") << 1 << QStringLiteral("7") << QStringLiteral("[0-9]{7}") << 46.0
                            << 181.1;
    QTest::newRow("letters and digits")
        << 2 << QStringLiteral("7") << QStringLiteral("[A-Z0-9]{7}") << 90.5 << 1551.5;
    QTest::newRow("long letters and digits")
        << 2 << QStringLiteral("30") << QStringLiteral("[A-Z0-9]{30}") << 90.5 << 1551.5;
}

// A million codes of one batch; each place on its own, and the pair of the
// first and the last place, which lie in different halves of the permutation
// (for the long codes, the first is permuted and the last drawn).
void tst_CodeUniformity::everyPlaceIsUniform()
{
    QFETCH(int, alphabet);
    QFETCH(QString, length);
    QFETCH(QString, pattern);
    QFETCH(double, placeBound);
    QFETCH(double, pairBound);

    const QByteArray *alphabets[] = {&alpha, &num, &All};
    const QByteArray &symbols = *alphabets[alphabet];
    QTemporaryDir folder;
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder.path()));
    RandomSource random(testKey(11));
    BatchEnvironment environment;
    environment.random = &random;
    CodeFile file;
    const BatchRequest request = fieldsRequest(symbols, length, QStringLiteral("1000000"));
    const BatchOutcome outcome = runBatch(file, request, environment);
    QFile written(CodeFile::fileName());
    QVERIFY(written.open(QIODevice::ReadOnly | QIODevice::Text));
    const QList<QByteArray> codes = codeLines(written.readAll());
    QVERIFY(QDir::setCurrent(previous));
    QCOMPARE(outcome.kind, BatchOutcome::Kind::Success);
    QCOMPARE(codes.size(), 1000000);

    const QRegularExpression shape(QLatin1Char('^') + pattern + QLatin1Char('$'));
    const int places = length.toInt();
    const int size = symbols.size();
    std::vector<std::vector<int>> counts(places, std::vector<int>(size));
    std::vector<int> pairs(size * size);
    for (int i = 0; i < codes.size(); ++i) {
        const QByteArray &code = codes[i];
        if (i % 1000 == 0)
            QVERIFY2(shape.match(QString::fromLatin1(code)).hasMatch(), code.constData());
        for (int place = 0; place < places; ++place)
            ++counts[place][symbols.indexOf(code[place])];
        ++pairs[symbols.indexOf(code[0]) * size + symbols.indexOf(code[places - 1])];
    }
    for (int place = 0; place < places; ++place) {
        const double statistic = chiSquare(counts[place]);
        QVERIFY2(statistic < placeBound,
                 qPrintable(QStringLiteral("place %1: %2").arg(place).arg(statistic)));
    }
    const double statistic = chiSquare(pairs);
    QVERIFY2(statistic < pairBound, qPrintable(QStringLiteral("pair: %1").arg(statistic)));
}

QTEST_APPLESS_MAIN(tst_CodeUniformity)
#include "tst_code_uniformity.moc"
