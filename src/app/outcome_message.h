// The title and text of the message that tells a batch's outcome.
#ifndef OUTCOME_MESSAGE_H
#define OUTCOME_MESSAGE_H

#include "batch.h"

#include <QString>

// How the end of a batch is told to the user.
struct OutcomeMessage {
    bool isWarning;
    QString title;
    QString text;
};

// fileName: the output file as the user named it.
OutcomeMessage outcomeMessage(const BatchOutcome &outcome, const QString &fileName);
// The window's, of Code.txt.
OutcomeMessage outcomeMessage(const BatchOutcome &outcome);

#endif
