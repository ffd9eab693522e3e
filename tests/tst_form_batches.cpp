// Batches through the form: shapes, headers, bad input, room on the disk, the file's bytes.
#include "form_harness.h"
#include "line_end.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

namespace
{

// The form's messages are compared with these texts whole, so a change of wording in the program
// must be made here too. Bad input and a lack of disk space share the title kErrorTitle, and the
// tests tell them apart by text and icon.
const QString kSuccess = QStringLiteral("生成成功");
const QString kBadInput = QStringLiteral("输入值错误");
const QString kResultTitle = QStringLiteral("生成结果");
const QString kErrorTitle = QStringLiteral("错误");

// The fields and button of one section, looked up by section number.
struct Section {
    QLineEdit *length;
    QLineEdit *dashes; // section 3 only
    QLineEdit *count;
    QPushButton *button;
};

// The pointers are borrowed from the form, so a Section must not be used after its widgets are
// gone. A number outside 1 to 3 yields section 4, so a mistyped number in a data row would test
// that section without complaint.
Section section(Ui_Form &form, int number)
{
    switch (number) {
    case 1:
        return {form.lineEdit11, nullptr, form.lineEdit12, form.pushButton1};
    case 2:
        return {form.lineEdit21, nullptr, form.lineEdit22, form.pushButton2};
    case 3:
        // Here the count is the third field, since the dashes come second; in the other sections
        // it is the second.
        return {form.lineEdit31, form.lineEdit32, form.lineEdit33, form.pushButton3};
    default:
        return {form.lineEdit41, nullptr, form.lineEdit42, form.pushButton4};
    }
}

// Types the values into the section's fields, as a user would.
ShownMessage runSection(FormHarness &harness, int number, const QString &length,
                        const QString &count, const QString &dashes = QString())
{
    // The fields are filled first and the button pressed last, and the message the press brought
    // up is handed back for the caller to check. An empty argument leaves its field empty, which
    // is how the rows for missing input work.
    const Section fields = section(harness.form, number);
    // Clearing comes first because a test may run the same section twice on one form, and the new
    // text would otherwise join the old. A failed QCOMPARE in here leaves only the lambda: the
    // test is marked as failed, but the button is still pressed.
    auto type = [](QLineEdit *edit, const QString &text) {
        edit->clear();
        if (text.size() > 100) {
            // Pasted, as a user enters a long number.
            QGuiApplication::clipboard()->setText(text);
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            QCOMPARE(edit->text(), text);
            return;
        }
        for (const QChar character : text) {
            // Key clicks know ASCII only; other characters come as text.
            if (character.unicode() < 0x80)
                QTest::keyClick(edit, char(character.unicode()));
            else
                QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(character),
                                    Qt::NoModifier);
        }
        // Proves that the field took every character. A length limit or a validator on it would
        // otherwise change the input unnoticed, and the test would check something else than its
        // row says.
        QCOMPARE(edit->text(), text);
    };
    type(fields.length, length);
    type(fields.count, count);
    // Null for sections 1, 2 and 4, where the dashes argument is ignored.
    if (fields.dashes)
        type(fields.dashes, dashes);
    return harness.press(fields.button);
}

// Matches a header without its line end, such as ===2026-03-07-09-05-02===, so callers split the
// file or chop the last byte first.
const QRegularExpression
    kHeader(QStringLiteral("^===\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d===$"));

} // namespace

// Drives the form as a user does and checks both the message box and the bytes of Code.txt. Each
// test builds its own FormHarness, so no file or field text carries over between tests; within one
// test, repeated runs share the file, which is how appending is checked. Input goes through
// runSection, and tests that need a fixed time or a given amount of free space replace a function
// in the batches' environment before the run. Two tests take their cases from tables of rows.
class tst_FormBatches : public QObject
{
    Q_OBJECT

private slots:
    void firstBatchInNewFolder();
    void secondBatchAppends();
    void emptyFileCountsAsExisting();
    void badInputThenGoodBatch();
    // Qt Test pairs this with badInput by its name and runs badInput once for each row; the same
    // holds for shapes_data and shapes. Renaming one of a pair without the other breaks the link.
    void badInput_data();
    void badInput();
    void timeStampIsPadded();
    void shapes_data();
    void shapes();
    void allSymbolsOfSectionFourAppear();
    void hugeCountIsRefusedForDisk();
    void diskCheckCountsWholeLines();
};

void tst_FormBatches::firstBatchInNewFolder()
{
    FormHarness harness;
    const ShownMessage shown = runSection(harness, 1, QStringLiteral("3"), QStringLiteral("2"));
    QCOMPARE(shown.boxes, 1);
    QCOMPARE(shown.title, kResultTitle);
    QCOMPARE(shown.text, kSuccess);
    QCOMPARE(shown.icon, QMessageBox::Information);
    QVERIFY(shown.parentIsForm);
    QVERIFY(shown.modal);

    const QByteArray bytes = harness.fileBytes();
    // Every line ends with the platform's line end, and only there.
    QCOMPARE(harness.rawFileBytes(), QByteArray(bytes).replace('\n', kLineEnd));
    // The last line end is chopped before the split, or an empty fourth entry would follow the
    // header and the two codes.
    QVERIFY(bytes.endsWith('\n'));
    const QList<QByteArray> lines = bytes.chopped(1).split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY(kHeader.match(QString::fromLatin1(lines[0])).hasMatch());
    for (int i = 1; i < 3; ++i)
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Z]{3}$"))
                    .match(QString::fromLatin1(lines[i]))
                    .hasMatch());
}

void tst_FormBatches::secondBatchAppends()
{
    FormHarness harness;
    runSection(harness, 2, QStringLiteral("4"), QStringLiteral("1"));
    const QByteArray first = harness.fileBytes();
    const ShownMessage shown = runSection(harness, 2, QStringLiteral("4"), QStringLiteral("2"));
    QCOMPARE(shown.text, kSuccess);

    const QByteArray bytes = harness.fileBytes();
    QVERIFY(bytes.startsWith(first));
    // With the first batch cut off, the rest reads "\n\n===...===\n1234\n5678\n", which splits
    // into six entries, the last one empty because the text ends with a line end.
    const QList<QByteArray> added = bytes.mid(first.size()).split('\n');
    // Two empty lines, the header, two codes, and the final line end.
    QCOMPARE(added.size(), 6);
    QVERIFY(added[0].isEmpty() && added[1].isEmpty() && added[5].isEmpty());
    QVERIFY(kHeader.match(QString::fromLatin1(added[2])).hasMatch());
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}$"))
                .match(QString::fromLatin1(added[3]))
                .hasMatch());
}

void tst_FormBatches::emptyFileCountsAsExisting()
{
    FormHarness harness;
    // The file exists but holds nothing. The two empty lines before the header depend on the file
    // being there, not on its size, so they are expected here too: two of them, the header and one
    // code make four line ends.
    harness.writeFile(QByteArray());
    runSection(harness, 4, QStringLiteral("5"), QStringLiteral("1"));
    const QByteArray bytes = harness.fileBytes();
    QVERIFY(bytes.startsWith("\n\n==="));
    QCOMPARE(bytes.count('\n'), 4);
}

void tst_FormBatches::badInputThenGoodBatch()
{
    FormHarness harness;
    ShownMessage shown = runSection(harness, 1, QStringLiteral("3"), QString());
    QCOMPARE(shown.boxes, 1);
    QCOMPARE(shown.title, kErrorTitle);
    QCOMPARE(shown.text, kBadInput);
    QCOMPARE(shown.icon, QMessageBox::Information);
    // Rejected input still leaves a header in the file, and the next batch treats that file like
    // any other that exists.
    const QByteArray headerOnly = harness.fileBytes();
    QVERIFY(kHeader.match(QString::fromLatin1(headerOnly.chopped(1))).hasMatch());

    shown = runSection(harness, 1, QStringLiteral("3"), QStringLiteral("1"));
    QCOMPARE(shown.text, kSuccess);
    const QByteArray bytes = harness.fileBytes();
    QVERIFY(bytes.startsWith(headerOnly + "\n\n==="));
    // One line end from the header left behind, two for the empty lines, one for the new header
    // and one for the code.
    QCOMPARE(bytes.count('\n'), 5);
}

void tst_FormBatches::badInput_data()
{
    QTest::addColumn<int>("sectionNumber");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("dashes");
    QTest::addColumn<QString>("count");

    QTest::newRow("empty length") << 1 << QString() << QString() << QStringLiteral("2");
    QTest::newRow("empty count") << 2 << QStringLiteral("2") << QString() << QString();
    QTest::newRow("decimal length")
        << 4 << QStringLiteral("1.0") << QString() << QStringLiteral("2");
    // The count must be reported as bad even though the length alone would be too much for the
    // disk: this row expects the input error, not the disk message.
    QTest::newRow("bad count, huge length")
        << 4 << QStringLiteral("999999999999999999999") << QString() << QStringLiteral("x");
    QTest::newRow("empty dashes") << 3 << QStringLiteral("4") << QString() << QStringLiteral("2");
    QTest::newRow("bad dashes") << 3 << QStringLiteral("4") << QStringLiteral("1 1")
                                << QStringLiteral("2");
    QTest::newRow("bad dashed count")
        << 3 << QStringLiteral("4") << QStringLiteral("1") << QStringLiteral("2e1");
}

void tst_FormBatches::badInput()
{
    QFETCH(int, sectionNumber);
    QFETCH(QString, length);
    QFETCH(QString, dashes);
    QFETCH(QString, count);

    FormHarness harness;
    const ShownMessage shown = runSection(harness, sectionNumber, length, count, dashes);
    QCOMPARE(shown.boxes, 1);
    QCOMPARE(shown.title, kErrorTitle);
    QCOMPARE(shown.text, kBadInput);
    QCOMPARE(shown.icon, QMessageBox::Information);
    const QByteArray bytes = harness.fileBytes();
    // A single line end means that the header was written and no code after it.
    QCOMPARE(bytes.count('\n'), 1);
    QVERIFY(kHeader.match(QString::fromLatin1(bytes.chopped(1))).hasMatch());
    // The fields are left as typed.
    QCOMPARE(section(harness.form, sectionNumber).length->text(), length);
}

void tst_FormBatches::timeStampIsPadded()
{
    FormHarness harness;
    // Month, day, hour, minute and second all have one digit, so a missing leading zero in any of
    // them shows.
    harness.form.batches().environment().clock = [] {
        return QDateTime(QDate(2026, 3, 7), QTime(9, 5, 2));
    };
    // A count of zero writes the header alone, so the whole file can be compared byte for byte.
    runSection(harness, 1, QStringLiteral("2"), QStringLiteral("0"));
    QCOMPARE(harness.rawFileBytes(), QByteArray("===2026-03-07-09-05-02===") + kLineEnd);
}

void tst_FormBatches::shapes_data()
{
    // The column lines counts the code lines after the header. An empty linePattern stands for
    // empty lines, since shapes turns it into ^$.
    QTest::addColumn<int>("sectionNumber");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("dashes");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("linePattern");
    QTest::addColumn<int>("lines");

    QTest::newRow("letters") << 1 << QStringLiteral("12") << QString() << QStringLiteral("40")
                             << QStringLiteral("[A-Z]{12}") << 40;
    QTest::newRow("digits") << 2 << QStringLiteral("7") << QString() << QStringLiteral("40")
                            << QStringLiteral("[0-9]{7}") << 40;
    QTest::newRow("letters and digits")
        << 4 << QStringLiteral("16") << QString() << QStringLiteral("40")
        << QStringLiteral("[A-Z0-9]{16}") << 40;
    // Two codes at a time outgrow the write buffer, which must grow and
    // keep the code still waiting for its check.
    QTest::newRow("codes longer than the write buffer")
        << 1 << QStringLiteral("700000") << QString() << QStringLiteral("3")
        << QStringLiteral("(?:[A-Z]{1000}){700}") << 3;
    // A full-width digit between spaces reads as 3, and a plus sign, a leading zero and an
    // underscore still give 2.
    QTest::newRow("full-width and padded")
        << 2 << QStringLiteral(" ３ ") << QString() << QStringLiteral("+0_2")
        << QStringLiteral("[0-9]{3}") << 2;
    // Pasted, as long as it is: no field cuts it short.
    QTest::newRow("a count of 40,000 digits")
        << 2 << QStringLiteral("4") << QString()
        << QString(39999, QLatin1Char('0')) + QLatin1Char('2') << QStringLiteral("[0-9]{4}") << 2;
    QTest::newRow("length zero") << 1 << QStringLiteral("0") << QString() << QStringLiteral("3")
                                 << QString() << 3;
    // A negative length acts as zero: three codes are still written, each an empty line.
    QTest::newRow("negative length")
        << 2 << QStringLiteral("-4") << QString() << QStringLiteral("3") << QString() << 3;
    QTest::newRow("huge negative length") << 4 << QStringLiteral("-99999999999999999999999")
                                          << QString() << QStringLiteral("2") << QString() << 2;
    QTest::newRow("count zero") << 1 << QStringLiteral("5") << QString() << QStringLiteral("0")
                                << QString() << 0;
    QTest::newRow("negative count")
        << 4 << QStringLiteral("5") << QString() << QStringLiteral("-3") << QString() << 0;
    // With no codes to write, the huge length needs no room, so the batch succeeds instead of
    // being refused for the disk.
    QTest::newRow("huge negative count")
        << 2 << QStringLiteral("99999999999999999999") << QString()
        << QStringLiteral("-99999999999999999999") << QString() << 0;
    // Three dashes make four groups, and 16 / 4 gives four letters in each.
    QTest::newRow("dashed 16 by 3")
        << 3 << QStringLiteral("16") << QStringLiteral("3") << QStringLiteral("2")
        << QStringLiteral("[A-Z]{4}-[A-Z]{4}-[A-Z]{4}-[A-Z]{4}") << 2;
    QTest::newRow("dashed 20 by 4")
        << 3 << QStringLiteral("20") << QStringLiteral("4") << QStringLiteral("3")
        << QStringLiteral("[A-Z]{4}(-[A-Z]{4}){4}") << 3;
    // Two dashes make three groups of 10 / 3 = 3 letters; the tenth letter is left out rather than
    // lengthening a group.
    QTest::newRow("dashed remainder dropped")
        << 3 << QStringLiteral("10") << QStringLiteral("2") << QStringLiteral("3")
        << QStringLiteral("[A-Z]{3}-[A-Z]{3}-[A-Z]{3}") << 3;
    QTest::newRow("dashed no dash") << 3 << QStringLiteral("5") << QStringLiteral("0")
                                    << QStringLiteral("2") << QStringLiteral("[A-Z]{5}") << 2;
    // 2 / 4 leaves no letters for any group, but the three dashes are still written.
    QTest::newRow("dashed fewer letters than groups")
        << 3 << QStringLiteral("2") << QStringLiteral("3") << QStringLiteral("2")
        << QStringLiteral("---") << 2;
    QTest::newRow("dashed negative length") << 3 << QStringLiteral("-3") << QStringLiteral("2")
                                            << QStringLiteral("2") << QStringLiteral("--") << 2;
    // Minus one dash means zero groups, a case where dividing the length by the number of groups
    // has no answer. Empty lines are expected, as they are for minus two.
    QTest::newRow("dashed minus one") << 3 << QStringLiteral("5") << QStringLiteral("-1")
                                      << QStringLiteral("3") << QString() << 3;
    QTest::newRow("dashed minus two") << 3 << QStringLiteral("5") << QStringLiteral("-2")
                                      << QStringLiteral("3") << QString() << 3;
    QTest::newRow("dashed count zero")
        << 3 << QStringLiteral("8") << QStringLiteral("1") << QStringLiteral("0") << QString() << 0;
    QTest::newRow("dashed huge dashes, count zero")
        << 3 << QStringLiteral("8") << QStringLiteral("99999999999999999999") << QStringLiteral("0")
        << QString() << 0;
}

void tst_FormBatches::shapes()
{
    QFETCH(int, sectionNumber);
    QFETCH(QString, length);
    QFETCH(QString, dashes);
    QFETCH(QString, count);
    QFETCH(QString, linePattern);
    QFETCH(int, lines);

    FormHarness harness;
    const ShownMessage shown = runSection(harness, sectionNumber, length, count, dashes);
    QCOMPARE(shown.boxes, 1);
    QCOMPARE(shown.title, kResultTitle);
    QCOMPARE(shown.text, kSuccess);

    const QList<QByteArray> fileLines = harness.fileBytes().split('\n');
    QCOMPARE(fileLines.size(), lines + 2); // header, codes, and what follows the last end
    QVERIFY(kHeader.match(QString::fromLatin1(fileLines.first())).hasMatch());
    QVERIFY(fileLines.last().isEmpty());
    // Anchored at both ends, so a code that is too long fails as well. PCRE limits a single repeat
    // count to 65535, which is why the row with 700000 letters nests two repeats.
    const QRegularExpression code(QStringLiteral("^%1$").arg(linePattern));
    for (int i = 1; i <= lines; ++i)
        QVERIFY2(code.match(QString::fromLatin1(fileLines[i])).hasMatch(), fileLines[i]);
}

void tst_FormBatches::allSymbolsOfSectionFourAppear()
{
    FormHarness harness;
    // 200 codes of 20 symbols make 4000 draws from 36 symbols. If they are drawn evenly, the
    // chance that a given symbol is missing is (35/36)^4000, far too small to make the test fail
    // by luck.
    runSection(harness, 4, QStringLiteral("20"), QStringLiteral("200"));
    const QByteArray bytes = harness.fileBytes();
    // The header is skipped because the digits of its time stamp could hide a digit that never
    // appears in the codes.
    const QByteArray codes = bytes.mid(bytes.indexOf('\n') + 1);
    for (char symbol : QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"))
        QVERIFY2(codes.contains(symbol), QByteArray(1, symbol));
}

void tst_FormBatches::hugeCountIsRefusedForDisk()
{
    FormHarness harness;
    // The count has 24 digits, more than 64 bits can hold, so it must be refused as too large and
    // not wrap round to a small number.
    const ShownMessage shown =
        runSection(harness, 4, QStringLiteral("16"), QStringLiteral("999999999999999999999999"));
    QCOMPARE(shown.boxes, 1);
    QCOMPARE(shown.title, kErrorTitle);
    QCOMPARE(shown.text, QStringLiteral("磁盘空间不足，无法生成这么多优惠码"));
    QCOMPARE(shown.icon, QMessageBox::Warning);
    // The file the batch made goes with it; a file that stood before is
    // left as it was.
    QVERIFY(!QFileInfo::exists(QDir(harness.folder()).filePath(QStringLiteral("Code.txt"))));
    harness.writeFile("EARLIER\n");

    // A huge length with a small count, and dashes that fill a line alone.
    QCOMPARE(
        runSection(harness, 1, QStringLiteral("99999999999999999999"), QStringLiteral("1")).text,
        shown.text);
    // One letter shared among 10^15 groups leaves none, so each line is dashes alone, close to a
    // petabyte of them.
    QCOMPARE(runSection(harness, 3, QStringLiteral("1"), QStringLiteral("2"),
                        QStringLiteral("999999999999999"))
                 .text,
             shown.text);
    // Neither refusal added anything, not even a header, unlike bad input, which leaves one.
    QCOMPARE(harness.rawFileBytes(), QByteArray("EARLIER\n"));
}

void tst_FormBatches::diskCheckCountsWholeLines()
{
    FormHarness harness;
    // Ten codes of five symbols, each with its line end.
    const std::int64_t needed = 10 * (5 + kLineEndSize);
    // One byte short is refused, and exactly enough, tried next, is accepted. With a line end of
    // one byte, needed is 10 * 6 = 60. The header's own bytes are not part of this sum.
    harness.form.batches().environment().freeDiskSpace = [&] { return needed - 1; };
    QCOMPARE(runSection(harness, 2, QStringLiteral("5"), QStringLiteral("10")).icon,
             QMessageBox::Warning);
    harness.form.batches().environment().freeDiskSpace = [&] { return needed; };
    QCOMPARE(runSection(harness, 2, QStringLiteral("5"), QStringLiteral("10")).text, kSuccess);
    // Empty codes still take their line ends.
    harness.form.batches().environment().freeDiskSpace = [] {
        return std::int64_t(10 * kLineEndSize - 1);
    };
    // For a line end of one byte this offers 9 bytes where 10 are needed. A check that counted
    // only the symbols would ask for 0 and let the batch through.
    QCOMPARE(runSection(harness, 1, QStringLiteral("0"), QStringLiteral("10")).icon,
             QMessageBox::Warning);
}

// Supplies main and the application object that widgets, key events and the clipboard need. The
// moc file is included after it because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(tst_FormBatches)
#include "tst_form_batches.moc"
