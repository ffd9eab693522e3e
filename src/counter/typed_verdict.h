// The verdict on one code typed without a shape: its readings weighed against the issued lines
// found for it and the batches' forms. The one place that decides; the finders only find.
#ifndef TYPED_VERDICT_H
#define TYPED_VERDICT_H

#include "code_answer.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <string_view>

class BatchForms;

// A code as a person typed it, read three ways, each forgiving more: as
// typed, folded (spaces and dashes dropped, letters in either case), loose
// (look-alikes 0 O, 1 I L taken for one another). A finder hands it every
// issued line whose loose reading is the typed code's (in the file's
// order); at the first reading that finds any line, one line is the code
// meant, and two different ones leave it unknown which. Found nowhere, the
// batches' forms tell a code never issued from one mistyped or of no
// batch's form.
class TypedVerdict
{
public:
    enum Reading { Exact, Folded, Loose };

    explicit TypedVerdict(const QString &typed);

    // False when it can be no code (not ASCII, or nothing left): Malformed,
    // nothing to find.
    bool readable() const { return m_readable; }
    const QByteArray &reading(Reading which) const { return m_readings[which]; }

    // An issued line whose loose reading is the typed code's, and the
    // header of its batch.
    void consider(std::string_view line, const QByteArray &header);

    // The answer, once every candidate was considered: Issued (the line
    // found, its header), Ambiguous, NotIssued, WrongCheck or Malformed.
    CodeAnswer answer(BatchForms &forms) const;

private:
    // The lines found at one reading: the first, and whether another,
    // different one was found too.
    struct Match {
        QByteArray line;
        QByteArray header;
        bool twice = false;
    };

    QString m_typed;
    bool m_readable = false;
    std::array<QByteArray, 3> m_readings;
    std::array<Match, 3> m_matches;
};

#endif
