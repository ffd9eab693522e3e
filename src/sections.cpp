// The form's four sections: the alphabet each draws from, and whether its codes are dashed.
#include "sections.h"

#include "alphabets.h"

const Section kSections[4] = {
    {1, false, &alpha},
    {2, false, &num},
    {3, true, &alpha},
    {4, false, &All},
};

const Section *sectionNumbered(int number)
{
    return number >= 1 && number <= 4 ? &kSections[number - 1] : nullptr;
}

BatchRequest sectionRequest(const Section &section, const QString &length, const QString &count,
                            const QString &dashes)
{
    return BatchRequest{section.alphabet(), length,
                        section.dashed ? std::optional<QString>(dashes) : std::nullopt, count};
}
