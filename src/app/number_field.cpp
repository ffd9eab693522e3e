// The whole numbers the form's fields take.
#include "number_field.h"

#include "saturating.h"

#include <QChar>
#include <QVector>

namespace
{

// Gives 0 to 9 for a decimal digit of any script and -1 for anything else, which parseNumberField
// takes as a reason to reject the text.
int decimalDigitValue(uint codePoint)
{
    // digitValue alone would also accept characters such as superscript two, which have a digit
    // value but are not decimal digits.
    if (QChar::category(codePoint) != QChar::Number_DecimalDigit)
        return -1;
    return QChar::digitValue(codePoint);
}

} // namespace

std::optional<std::int64_t> parseNumberField(QStringView text)
{
    // Whole code points, since some scripts' digits take two UTF-16 units.
    const QVector<uint> codePoints = text.toUcs4();
    int begin = 0;
    int end = codePoints.size();
    while (begin < end && QChar::isSpace(codePoints[begin]))
        ++begin;
    while (end > begin && QChar::isSpace(codePoints[end - 1]))
        --end;

    bool negative = false;
    if (begin < end && (codePoints[begin] == '+' || codePoints[begin] == '-')) {
        negative = codePoints[begin] == '-';
        ++begin;
    }
    // Empty text, white space alone or a lone sign.
    if (begin == end)
        return std::nullopt;

    std::int64_t magnitude = 0;
    bool previousWasDigit = false;
    for (int i = begin; i < end; ++i) {
        if (codePoints[i] == '_') {
            // Only between two digits: a digit before, and one after.
            if (!previousWasDigit || i + 1 == end)
                return std::nullopt;
            // Makes a second underscore fail: "1_0" is 10, "1__0" is nothing.
            previousWasDigit = false;
            continue;
        }
        const int digit = decimalDigitValue(codePoints[i]);
        if (digit < 0)
            return std::nullopt;
        // The loop goes on after saturating, so a bad character later in an overlong number still
        // rejects it.
        magnitude = saturatingAdd(saturatingMultiply(magnitude, 10), digit);
        previousWasDigit = true;
    }
    if (!previousWasDigit)
        return std::nullopt;
    // The magnitude saturates at int64 max, so negating it never overflows.
    return negative ? -magnitude : magnitude;
}
