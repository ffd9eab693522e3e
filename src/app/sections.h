// The form's four sections: the alphabet each draws from, and whether its codes are dashed.
#ifndef SECTIONS_H
#define SECTIONS_H

#include "batch.h"

#include <QByteArray>
#include <QString>
#include <optional>

// One section of the form, as the window, the command and the tests know it.
struct Section {
    int number;                // 1 to 4, from the top of the window
    bool dashed;               // groups joined by dashes: the batch reads a dash count too
    const QByteArray *symbols; // one of the alphabets, built at start

    const QByteArray &alphabet() const { return *symbols; }
};

// The sections in order; kSections[n - 1] is section n.
extern const Section kSections[4];

// Section number, or null when there is none of that number.
const Section *sectionNumbered(int number);

// What a section's button asks for with its fields' texts, as typed:
// the length, then the dashes (for a dashed batch), then the count, read
// by the number rule; a bad input when one does not follow it.
BatchRequest fieldsRequest(const QByteArray &alphabet, const QString &length, const QString &count,
                           const std::optional<QString> &dashes = std::nullopt);

#endif
