// The verdict on one code typed without a shape.
#include "typed_verdict.h"

#include "batch_forms.h"
#include "code_lookup.h"

TypedVerdict::TypedVerdict(const QString &typed) : m_typed(typed)
{
    m_readable = CodeLookup::readingsOf(typed, m_readings);
}

void TypedVerdict::consider(std::string_view line, const QByteArray &header)
{
    // The bytes are only wrapped here, not copied, so text is valid for this call alone; what is
    // kept in a match is copied.
    const QByteArray text = QByteArray::fromRawData(line.data(), int(line.size()));
    const bool readsAs[3] = {text == m_readings[Exact],
                             CodeLookup::folded(line) == m_readings[Folded],
                             CodeLookup::loose(line) == m_readings[Loose]};
    for (std::size_t reading = 0; reading < 3; ++reading) {
        if (!readsAs[reading])
            continue;
        Match &match = m_matches[reading];
        // A null line marks a reading that has found nothing yet. The same line met again changes
        // nothing, so a code listed twice still counts as one; only a different line sets twice.
        if (match.line.isNull()) {
            match.line = QByteArray(line.data(), int(line.size()));
            match.header = header;
        } else if (match.line != text) {
            match.twice = true;
        }
    }
}

CodeAnswer TypedVerdict::answer(BatchForms &forms) const
{
    CodeAnswer answer;
    answer.code = m_typed.simplified().toUtf8();
    if (!m_readable) {
        answer.verdict = Verdict::Malformed;
        return answer;
    }
    // The first reading that finds any line decides.
    for (const Match &match : m_matches) {
        // Strictest reading first: if Exact found one line and Loose two, the answer is Issued
        // with the exact one.
        if (match.line.isNull())
            continue;
        answer.verdict = match.twice ? Verdict::Ambiguous : Verdict::Issued;
        // When ambiguous, the code stays as typed and no header is given.
        if (!match.twice) {
            answer.code = match.line;
            answer.header = match.header;
        }
        return answer;
    }
    answer.verdict = CodeLookup::unfound(forms, m_typed);
    return answer;
}
