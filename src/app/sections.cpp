// The form's four sections: the alphabet each draws from, and whether its codes are dashed.
#include "sections.h"

#include "alphabets.h"
#include "number_field.h"

// Ties each section's alphabet to its dash flag and turns typed fields into a BatchRequest. A
// caller passes a row's alphabet and the field texts to fieldsRequest, which marks the request bad
// if a text does not parse.
const Section kSections[4] = {
    {1, false, &alpha},
    {2, false, &num},
    {3, true, &alpha},
    {4, false, &All},
};

const Section *sectionNumbered(int number)
{
    // Number 4 gives kSections[3]; 0 and 5 give null.
    return number >= 1 && number <= 4 ? &kSections[number - 1] : nullptr;
}

BatchRequest fieldsRequest(const QByteArray &alphabet, const QString &length, const QString &count,
                           const std::optional<QString> &dashes)
{
    BatchRequest request;
    request.alphabet = alphabet;
    const std::optional<std::int64_t> codenum = parseNumberField(length);
    // An absent dash field counts as a valid 0, so the check below rejects only texts that were
    // passed.
    const std::optional<std::int64_t> chrcount =
        dashes ? parseNumberField(*dashes) : std::optional<std::int64_t>(0);
    const std::optional<std::int64_t> codecount = parseNumberField(count);
    if (!codenum || !chrcount || !codecount) {
        request.badInput = true;
        return request;
    }
    request.length = *codenum;
    if (dashes)
        request.dashes = *chrcount;
    request.count = *codecount;
    return request;
}
