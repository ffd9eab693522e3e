// The line scanner on buffers: every way of cutting a text into two reads
// gives the same lines; and the code file read in two halves at once gives
// the lines and headers of one read.
#include "code_file_reader.h"
#include "line_scanner.h"

#include <QByteArrayList>
#include <QTemporaryDir>
#include <QTest>

#include <utility>
#include <vector>

class tst_LineScanner : public QObject
{
    Q_OBJECT

private slots:
    void linesAcrossTwoReads_data();
    void linesAcrossTwoReads();
    void lineEndsCounted_data();
    void lineEndsCounted();
    void fileReadInHalves_data();
    void fileReadInHalves();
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

void tst_LineScanner::fileReadInHalves_data()
{
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<int>("shift"); // bytes before the first line: moves the middle
    QTest::addColumn<bool>("lastLineEnd");
    QTest::addColumn<int>("every");   // the lines wanted: one in every
    QTest::addColumn<bool>("halves"); // read in two halves at once, on any machine
    QTest::newRow("LF") << QByteArray("\n") << 0 << true << 1000 << true;
    QTest::newRow("LF, middle moved") << QByteArray("\n") << 7 << true << 1000 << true;
    QTest::newRow("CR LF, no last line end") << QByteArray("\r\n") << 3 << false << 1000 << true;
    QTest::newRow("CR LF, middle moved") << QByteArray("\r\n") << 11 << true << 997 << true;
    // More than the second half keeps: the first thread reads it again.
    QTest::newRow("every line wanted") << QByteArray("\n") << 5 << true << 1 << true;
    QTest::newRow("one thread") << QByteArray("\n") << 7 << false << 1000 << false;
}

void tst_LineScanner::fileReadInHalves()
{
    QFETCH(QByteArray, lineEnd);
    QFETCH(int, shift);
    QFETCH(bool, lastLineEnd);
    QFETCH(int, every);
    QFETCH(bool, halves);
    // Over 16 MB, with a byte-order mark, headers on both sides of the
    // middle and right at it, and a long line that is passed over.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString name = folder.filePath(QStringLiteral("Code.txt"));
    QByteArray text = "\xEF\xBB\xBF" + QByteArray(shift, 'x') + lineEnd;
    // Wanted lines, their headers: none above the first header, nor a last
    // line without its line end (cut short by a kill).
    std::vector<std::pair<QByteArray, QByteArray>> expected;
    QByteArray header;
    const int lines = 1400000;
    for (int i = 0; i < lines; ++i) {
        if (i % 100000 == 1 || (i >= 699990 && i <= 700010 && i % 3 == 0)) {
            header = QByteArray("===2026-12-17-10-00-") + QByteArray::number(10 + i % 50) + "===";
            text += header + lineEnd;
        }
        const QByteArray line = i == 900000 ? QByteArray(300, 'L')
                                            : "CODE" + QByteArray::number(i).rightJustified(8, '0');
        text += line;
        if (i + 1 < lines || lastLineEnd)
            text += lineEnd;
        if (i != 900000 && i % every == 0 && !header.isNull() && (i + 1 < lines || lastLineEnd))
            expected.emplace_back(line, header);
    }
    QVERIFY(text.size() > (qint64(16) << 20));
    {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(text), qint64(text.size()));
    }
    CodeFileReader reader(name);
    reader.readInHalves(halves ? CodeFileReader::Halves::Always : CodeFileReader::Halves::Never);
    QCOMPARE(reader.open(0), Outcome::Done);
    std::vector<std::pair<QByteArray, QByteArray>> visited;
    const bool read = reader.forEachLine(
        64,
        [every](std::string_view line) {
            return every == 1 ||
                   (line.size() == 12 &&
                    line.substr(4).find_first_not_of("0123456789") == std::string_view::npos &&
                    std::stoi(std::string(line.substr(4))) % every == 0);
        },
        [&](std::string_view line, const QByteArray &lineHeader) {
            visited.emplace_back(QByteArray(line.data(), int(line.size())), lineHeader);
        });
    QVERIFY(read);
    QCOMPARE(visited.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (visited[i] != expected[i])
            QFAIL(qPrintable(QStringLiteral("line %1: %2 under %3, not %4 under %5")
                                 .arg(i)
                                 .arg(QString::fromLatin1(visited[i].first),
                                      QString::fromLatin1(visited[i].second),
                                      QString::fromLatin1(expected[i].first),
                                      QString::fromLatin1(expected[i].second))));
    }
}

QTEST_APPLESS_MAIN(tst_LineScanner)
#include "tst_line_scanner.moc"
