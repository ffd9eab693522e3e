// The line scanner on buffers: every way of cutting a text into two reads
// gives the same lines.
#include "line_scanner.h"

#include <QByteArrayList>
#include <QTest>

class tst_LineScanner : public QObject
{
    Q_OBJECT

private slots:
    void linesAcrossTwoReads_data();
    void linesAcrossTwoReads();
    void lineEndsCounted_data();
    void lineEndsCounted();
};

void tst_LineScanner::linesAcrossTwoReads_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("longest");
    QTest::addColumn<QByteArrayList>("lines");

    QTest::newRow("LF") << QByteArray("AB\nCD\n") << 8 << QByteArrayList{"AB", "CD"};
    QTest::newRow("CR LF") << QByteArray("AB\r\nCD\r\n") << 8 << QByteArrayList{"AB", "CD"};
    QTest::newRow("no last line end") << QByteArray("AB\r\nCD") << 8 << QByteArrayList{"AB", "CD"};
    QTest::newRow("empty lines") << QByteArray("\n\r\nA\n") << 8 << QByteArrayList{"", "", "A"};
    QTest::newRow("a lone CR stays") << QByteArray("A\rB\nC\r") << 8 << QByteArrayList{"A\rB", "C"};
    // Lines longer than longest are skipped, whatever their end.
    QTest::newRow("too long") << QByteArray("ABCD\r\nAB\r\nABC\nABCDE") << 3
                              << QByteArrayList{"AB", "ABC"};
    // Past sixteen bytes, where line ends are found sixteen at a time.
    QByteArray many;
    QByteArrayList manyLines;
    for (int i = 0; i < 12; ++i) {
        manyLines << QByteArray(i, char('A' + i));
        many += manyLines.last() + (i % 2 ? "\r\n" : "\n");
    }
    QTest::newRow("lines of 0 to 11 bytes") << many << 11 << manyLines;
    manyLines.removeLast();
    QTest::newRow("the longest skipped") << many << 10 << manyLines;
}

void tst_LineScanner::linesAcrossTwoReads()
{
    QFETCH(QByteArray, text);
    QFETCH(int, longest);
    QFETCH(QByteArrayList, lines);
    for (int cut = 0; cut <= text.size(); ++cut) {
        QByteArrayList seen;
        LineScanner scanner(std::size_t(longest), [&](std::string_view line) {
            seen << QByteArray(line.data(), int(line.size()));
        });
        scanner.take(text.constData(), std::size_t(cut));
        scanner.take(text.constData() + cut, std::size_t(text.size() - cut));
        scanner.finish();
        QVERIFY2(
            seen == lines,
            qPrintable(
                QStringLiteral("cut at %1: %2").arg(cut).arg(QString::fromLatin1(seen.join('|')))));
    }
}

void tst_LineScanner::lineEndsCounted_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("no line end") << QByteArray(100, 'x');
    QTest::newRow("15, all line ends") << QByteArray(15, '\n');
    // Counted sixteen bytes at a time in byte-wide lanes: a lane must not
    // wrap past 255 line ends.
    QTest::newRow("255 x 16") << QByteArray(255 * 16, '\n');
    QTest::newRow("257 x 16 + 5") << QByteArray(257 * 16 + 5, '\n');
    QTest::newRow("CR LF") << QByteArray("ab\r\ncd\r\n\r\nef");
}

void tst_LineScanner::lineEndsCounted()
{
    QFETCH(QByteArray, bytes);
    QCOMPARE(countLineEnds(bytes.constData(), std::size_t(bytes.size())),
             std::int64_t(bytes.count('\n')));
}

QTEST_APPLESS_MAIN(tst_LineScanner)
#include "tst_line_scanner.moc"
