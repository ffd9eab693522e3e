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

// A drawn code hashes exactly as the same text read back from a file
// does; otherwise codes in the file would not be seen.
void tst_CodeDrawer::linesAndHashesAgree()
{
    QFETCH(int, alphabet);
    QFETCH(qint64, groups);
    QFETCH(qint64, groupLength);
    QFETCH(QString, pattern);

    const QByteArray *alphabets[] = {&alpha, &num, &All};
    const CodeShape shape(*alphabets[alphabet], groups, groupLength);
    const CodeDrawer drawer(shape);
    RandomSource random(testKey(9));
    RandomBytes bytes(random);
    const QRegularExpression code(QStringLiteral("^%1$").arg(pattern));
    std::string text(static_cast<std::size_t>(shape.lineLength()), ' ');
    for (int i = 0; i < 2000; ++i) {
        const std::uint64_t hash = drawer.draw(bytes, text.data());
        QVERIFY(code.match(QString::fromStdString(text)).hasMatch());
        QCOMPARE(hash, LineHash::of(text));
    }
}

QTEST_APPLESS_MAIN(tst_CodeDrawer)
#include "tst_code_drawer.moc"
