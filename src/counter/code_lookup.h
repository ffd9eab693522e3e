// Typed codes found among every code of a file, whatever batch or shape wrote them.
#ifndef CODE_LOOKUP_H
#define CODE_LOOKUP_H

#include "code_answer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

class BatchForms;
class CodeFileReader;

// Finds codes typed at the counter among all the code lines of a file,
// without knowing their batch's shape: a code as typed, else with spaces
// and dashes dropped and letters in either case, else with look-alikes (0
// O, 1 I L) taken for one another; at the first of these readings that
// finds any line, one line is the code meant, and two different ones leave
// it unknown which.
class CodeLookup
{
public:
    // Each typed code's answer: Issued (the line found), Ambiguous, or, not
    // found, NotIssued when it has the form of a batch of the file,
    // WrongCheck when it has a checked batch's but for its check symbol,
    // Malformed when it has no batch's form.
    // One pass over what whole batches wrote to the file; false, with the
    // system's words in error, when it could not be read.
    static bool find(CodeFileReader &file, const QStringList &typed, std::vector<CodeAnswer> &found,
                     QString &error);

    // The verdict on a typed code no code line reads as, by the forms of
    // the file's batches.
    static Verdict unfound(BatchForms &forms, const QString &typed);

    // The lines found for one typed code at one reading: the first, and
    // whether another, different one was found too.
    struct Match {
        QByteArray line;
        QByteArray header;
        bool twice = false;
        void take(std::string_view text, const QByteArray &textHeader);
    };
    // A typed code's three readings, each forgiving more; false when it can
    // be no code (not ASCII, or nothing left).
    static bool readingsOf(const QString &typed, std::array<QByteArray, 3> &keys);
    // The verdict by the matches of each reading (Issued, Ambiguous, or
    // NotIssued as it was).
    static void decide(const std::array<Match, 3> &matches, CodeAnswer &found);
    // A hash of a line's or a typed code's loosest reading.
    static std::uint64_t looseKey(std::string_view text);

    // The readings of a text, each forgiving more.
    static QByteArray asTyped(const QString &text);
    static QByteArray folded(std::string_view text);
    static QByteArray loose(std::string_view text);
};

#endif
