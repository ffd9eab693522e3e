// Batches in a temporary folder, without the window; shared test helpers.
#include "batch_harness.h"
#include "sections.h"

#include "alphabets.h"
#include "batch_lines.h"
#include "code_file.h"
#include "line_end.h"
#include "outcome_message.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

// Runs batches against a real Code.txt in a temporary folder and checks what they leave there. The
// constructor makes that folder the current one, run passes the fields to runBatch and returns the
// message text, and the readers fetch the file's bytes for the checks. The checks want lines ended
// by a bare '\n', which fileBytes gives and rawFileBytes need not.
RandomSource::Key testKey(unsigned char seed)
{
    RandomSource::Key key;
    // Consecutive bytes that wrap at 256: seed 7 gives 7, 8, 9; seed 250 gives 250 to 255, then 0.
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<unsigned char>(seed + i);
    return key;
}

double chiSquare(const std::vector<int> &counts)
{
    double total = 0;
    for (int count : counts)
        total += count;
    // Counts 8 and 12 expect 10 each, so the sum is 0.4 + 0.4 = 0.8. The total must not be zero,
    // as it divides below.
    const double expected = total / double(counts.size());
    double sum = 0;
    for (int count : counts)
        sum += (count - expected) * (count - expected) / expected;
    return sum;
}

BatchHarness::BatchHarness() : m_previousFolder(QDir::currentPath()), m_random(testKey(7))
{
    if (!m_folder.isValid() || !QDir::setCurrent(m_folder.path()))
        qFatal("no temporary folder");
    environment.random = &m_random;
}

BatchHarness::~BatchHarness()
{
    // Leaves the folder before m_folder, destroyed after this body, removes it.
    QDir::setCurrent(m_previousFolder);
}

QByteArray BatchHarness::rawFileBytes() const
{
    QFile file(QDir(folder()).filePath(QStringLiteral("Code.txt")));
    // A missing file reads the same as an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QByteArray BatchHarness::fileBytes() const
{
    return rawFileBytes().replace(kLineEnd, "\n");
}

void BatchHarness::writeFile(const QByteArray &bytes) const
{
    QFile file(QDir(folder()).filePath(QStringLiteral("Code.txt")));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write Code.txt");
}

QString BatchHarness::run(const QByteArray &alphabet, const QString &length, const QString &count,
                          const std::optional<QString> &dashes)
{
    CodeFile file;
    return outcomeMessage(
               runBatch(file, fieldsRequest(alphabet, length, count, dashes), environment))
        .text;
}

QStringList sectionArguments(int section, qint64 length, qint64 count)
{
    return {QStringLiteral("--section=%1").arg(section), QStringLiteral("--length=%1").arg(length),
            QStringLiteral("--count=%1").arg(count)};
}

void verifyWholeDistinctCodes(const QByteArray &fileBytes, qint64 count, qint64 &written)
{
    // A failed QVERIFY returns from this function alone, so the caller is left with -1.
    written = -1;
    QVERIFY(fileBytes.endsWith('\n'));
    const QList<QByteArray> codes = codeLines(fileBytes);
    QVERIFY(codes.size() < count);
    QCOMPARE(QSet<QByteArray>(codes.begin(), codes.end()).size(), codes.size());
    const QRegularExpression code(QStringLiteral("^[A-Z0-9]{16}$"));
    for (const QByteArray &line : codes)
        QVERIFY(code.match(QString::fromLatin1(line)).hasMatch());
    written = codes.size();
}

void verifyStoppedBatch(const QString &outcome, const QByteArray &fileBytes, qint64 count)
{
    const QRegularExpressionMatch stopped =
        QRegularExpression(QStringLiteral("^已取消，已生成(\\d+)个$")).match(outcome);
    QVERIFY2(stopped.hasMatch(), qPrintable(outcome));
    qint64 written = -1;
    verifyWholeDistinctCodes(fileBytes, count, written);
    // After a failed check written is still -1, which no captured number equals.
    QCOMPARE(written, stopped.captured(1).toLongLong());
}

QString systemWords(int errorCode)
{
    return qt_error_string(errorCode);
}
