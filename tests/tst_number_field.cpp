// What the number fields take and refuse.
#include "number_field.h"

#include <QTest>
#include <limits>

// Runs parseNumberField over a table of texts and checks both whether it yields a number and which
// one. Qt Test pairs parse() with parse_data() by name, builds the table once, then calls parse()
// for each row; the rows share no state, so their order is free.
class tst_NumberField : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
};

void tst_NumberField::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // Refused rows carry 0 here, which parse() does not compare.
    QTest::addColumn<qint64>("value");

    constexpr qint64 maxValue = std::numeric_limits<qint64>::max();

    QTest::newRow("plain") << QStringLiteral("12") << true << qint64(12);
    QTest::newRow("spaces around") << QStringLiteral(" 12 ") << true << qint64(12);
    QTest::newRow("plus sign") << QStringLiteral("+7") << true << qint64(7);
    QTest::newRow("leading zeros") << QStringLiteral("007") << true << qint64(7);
    QTest::newRow("underscore") << QStringLiteral("1_0") << true << qint64(10);
    QTest::newRow("several underscores") << QStringLiteral("1_000_000") << true << qint64(1000000);
    // Digits count by their decimal value whatever their script, even mixed within one number.
    QTest::newRow("full-width digits") << QStringLiteral("１２") << true << qint64(12);
    QTest::newRow("arabic-indic digits") << QStringLiteral("٣٤") << true << qint64(34);
    QTest::newRow("devanagari digits") << QStringLiteral("४२") << true << qint64(42);
    QTest::newRow("mixed scripts") << QStringLiteral("1２٣") << true << qint64(123);
    // QString holds UTF-16, so this first digit takes two code units: reading one QChar at a time
    // would not see a 9.
    QTest::newRow("digit outside the BMP") << QStringLiteral("𝟗9") << true << qint64(99);
    QTest::newRow("underscore between full-width") << QStringLiteral("１_２") << true << qint64(12);
    QTest::newRow("tab and newline") << QStringLiteral("\t5\n") << true << qint64(5);
    QTest::newRow("no-break space") << QStringLiteral("\u00A05\u00A0") << true << qint64(5);
    QTest::newRow("ideographic space") << QStringLiteral("\u30007\u3000") << true << qint64(7);
    QTest::newRow("em space and line separator")
        << QStringLiteral("\u20038\u2028") << true << qint64(8);
    QTest::newRow("negative") << QStringLiteral("-5") << true << qint64(-5);
    QTest::newRow("minus zero") << QStringLiteral("-0") << true << qint64(0);
    QTest::newRow("int64 max") << QStringLiteral("9223372036854775807") << true << maxValue;
    // One past the maximum neither wraps to a negative nor is refused: it gives
    // 9223372036854775807.
    QTest::newRow("beyond int64 sticks at max")
        << QStringLiteral("9223372036854775808") << true << maxValue;
    QTest::newRow("huge sticks at max")
        << QStringLiteral("99999999999999999999999999999999999") << true << maxValue;
    // The limit is -9223372036854775807, one above the lowest qint64, as if the magnitude were
    // capped first and the sign applied after.
    QTest::newRow("huge negative stays negative")
        << QStringLiteral("-99999999999999999999999999999999999") << true << -maxValue;

    QTest::newRow("empty") << QString() << false << qint64(0);
    QTest::newRow("only spaces") << QStringLiteral("   ") << false << qint64(0);
    QTest::newRow("sign alone") << QStringLiteral("-") << false << qint64(0);
    QTest::newRow("decimal point") << QStringLiteral("1.0") << false << qint64(0);
    QTest::newRow("exponent") << QStringLiteral("1e3") << false << qint64(0);
    QTest::newRow("hex prefix") << QStringLiteral("0x10") << false << qint64(0);
    QTest::newRow("inner space") << QStringLiteral("1 2") << false << qint64(0);
    // An underscore needs a digit on both sides; this row and the next three each lack one.
    QTest::newRow("double underscore") << QStringLiteral("1__0") << false << qint64(0);
    QTest::newRow("leading underscore") << QStringLiteral("_1") << false << qint64(0);
    QTest::newRow("trailing underscore") << QStringLiteral("1_") << false << qint64(0);
    QTest::newRow("underscore after sign") << QStringLiteral("-_1") << false << qint64(0);
    QTest::newRow("space after sign") << QStringLiteral("- 5") << false << qint64(0);
    QTest::newRow("two signs") << QStringLiteral("+-5") << false << qint64(0);
    QTest::newRow("sign after digits") << QStringLiteral("5-") << false << qint64(0);
    // Signs are ASCII only, although digits of other scripts pass.
    QTest::newRow("unicode minus") << QStringLiteral("\u22125") << false << qint64(0);
    QTest::newRow("full-width plus") << QStringLiteral("＋5") << false << qint64(0);
    // This and the Roman numeral have a numeric value in Unicode but are not decimal digits.
    QTest::newRow("superscript digit") << QStringLiteral("²") << false << qint64(0);
    QTest::newRow("roman numeral") << QStringLiteral("Ⅻ") << false << qint64(0);
    // Unicode does not class U+200B as white space, so it is not dropped from the ends as U+00A0
    // is.
    QTest::newRow("zero-width space") << QStringLiteral("\u200B5") << false << qint64(0);
    QTest::newRow("letters") << QStringLiteral("abc") << false << qint64(0);
    QTest::newRow("trailing letter") << QStringLiteral("12a") << false << qint64(0);
}

void tst_NumberField::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(qint64, value);

    const std::optional<std::int64_t> parsed = parseNumberField(text);
    // QCOMPARE leaves the function on a mismatch, so the dereference below never meets an empty
    // optional.
    QCOMPARE(parsed.has_value(), valid);
    if (valid)
        QCOMPARE(qint64(*parsed), value);
}

QTEST_APPLESS_MAIN(tst_NumberField)
#include "tst_number_field.moc"
