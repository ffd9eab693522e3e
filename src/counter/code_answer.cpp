// The verdict on one typed code, and the answer that carries it.
#include "code_answer.h"

#include "answer_words.h"

QByteArray answerLine(const CodeAnswer &answer, bool withHeader)
{
    using namespace answer_words;
    const char *word = kNotIssued;
    switch (answer.verdict) {
    case Verdict::Issued:
        word = kIssued;
        break;
    case Verdict::NotIssued:
        word = kNotIssued;
        break;
    case Verdict::Ambiguous:
        word = kAmbiguous;
        break;
    case Verdict::WrongCheck:
        word = kWrongCheck;
        break;
    case Verdict::Malformed:
        word = kMalformed;
        break;
    case Verdict::Redeemed:
        word = kRedeemed;
        break;
    case Verdict::Used:
        word = kUsed;
        break;
    case Verdict::Undone:
        word = kUndone;
        break;
    case Verdict::NotUsed:
        word = kNotUsed;
        break;
    }
    // The code as read, or as typed when it is none: a control byte typed
    // (a NUL, a tab) is shown as U+FFFD, so that it neither splits the
    // line's fields nor cuts the line for a reader of text.
    QByteArray line;
    line.reserve(answer.code.size() + 32);
    for (const char c : answer.code) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            line += "\xEF\xBF\xBD";
        else
            line += c;
    }
    line += '\t';
    line += word;
    const bool timed = answer.verdict == Verdict::Redeemed || answer.verdict == Verdict::Used ||
                       answer.verdict == Verdict::Undone;
    if (timed)
        line += '\t' + answer.time.toUtf8();
    if (withHeader && (answer.verdict == Verdict::Issued || answer.verdict == Verdict::Used))
        line += '\t' + answer.header;
    return line;
}
