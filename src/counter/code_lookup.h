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
// without knowing their batch's shape, in one pass; TypedVerdict judges
// what it found. And the readings every finder of such codes uses.
class CodeLookup
{
public:
    // Each typed code's answer, as TypedVerdict gives it. One pass over what whole batches wrote to
    // the file; false, with the system's words in error, when it could not be read.
    static bool find(CodeFileReader &file, const QStringList &typed, std::vector<CodeAnswer> &found,
                     QString &error);

    // The verdict on a typed code no code line reads as, by the forms of
    // the file's batches.
    static Verdict unfound(BatchForms &forms, const QString &typed);

    // A typed code's three readings, each forgiving more; false when it can
    // be no code (not ASCII, or nothing left).
    static bool readingsOf(const QString &typed, std::array<QByteArray, 3> &keys);
    // A hash of a line's or a typed code's loosest reading.
    static std::uint64_t looseKey(std::string_view text);

    // The readings of a text, each forgiving more.
    static QByteArray asTyped(const QString &text);
    static QByteArray folded(std::string_view text);
    static QByteArray loose(std::string_view text);
};

#endif
