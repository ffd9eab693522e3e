// The title and text of the message that tells a batch's outcome.
#include "outcome_message.h"

#include "code_file.h"

// Turns a batch's outcome into a dialog title, a text and a warning flag, with no state of its
// own. The short overload supplies the program's own code file name and leaves the choice of text
// to the other. Failures of disk, memory or file access are warnings; bad input, exhaustion and
// cancelling are not.
OutcomeMessage outcomeMessage(const BatchOutcome &outcome)
{
    return outcomeMessage(outcome, CodeFile::fileName());
}

OutcomeMessage outcomeMessage(const BatchOutcome &outcome, const QString &fileName)
{
    using Kind = BatchOutcome::Kind;
    const QString result = QStringLiteral("生成结果");
    const QString error = QStringLiteral("错误");
    const QString written = QString::number(outcome.written);
    switch (outcome.kind) {
    case Kind::Success:
        return {false, result, QStringLiteral("生成成功")};
    case Kind::BadInput:
        return {false, error, QStringLiteral("输入值错误")};
    case Kind::Exhausted:
        // Codes written before the batch stopped are still reported: 12 written puts 12 in place
        // of %1.
        return {false, result, QStringLiteral("不重复的优惠码已用尽，已生成%1个").arg(written)};
    case Kind::Cancelled:
        return {false, result, QStringLiteral("已取消，已生成%1个").arg(written)};
    case Kind::DiskFull:
        return {true, error, QStringLiteral("磁盘空间不足，无法生成这么多优惠码")};
    case Kind::OutOfMemory:
        // The reason, when there is one, says the file could not be put back.
        return {true, error,
                QStringLiteral("内存不足，无法生成这么多优惠码") +
                    (outcome.reason.isEmpty() ? QString() : QStringLiteral("；") + outcome.reason)};
    case Kind::FileError:
        // Joined with +, so a "%1" inside the file name or the reason stays as it is.
        return {true, error,
                QStringLiteral("无法写入") + fileName + QStringLiteral("：") + outcome.reason};
    case Kind::Busy:
        return {true, error, fileName + QStringLiteral("正被其他程序使用，请稍后重试")};
    }
    // Reached only by a kind that has no case above.
    return {true, error, QString()};
}
