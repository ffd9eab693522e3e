// Codes typed back by people: read as they were meant, then looked up in the file.
#ifndef CODE_VERIFIER_H
#define CODE_VERIFIER_H

#include "check_symbol.h"
#include "code_answer.h"
#include "code_shape.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

class CodeFileReader;

// Reads codes as a person types them back, for one shape of batch (its
// layout, prefix, suffix, check symbol), and tells which of them a batch
// wrote to a file, and under which header.
class CodeVerifier
{
public:
    CodeVerifier(const CodeShape &shape, const QByteArray &prefix, const QByteArray &suffix,
                 bool checkSymbol);

    // Spaces anywhere are dropped, and dashes too unless the alphabet has
    // them (they are put back where the shape has them); full-width forms
    // and other dashes, as an input method types them, are read as their
    // ASCII ones; a letter the alphabet lacks in its case is read in the
    // other; a look-alike (0 O o, 1 I i L l) the alphabet lacks is read as
    // the one of its kind it has; the prefix and suffix are matched without
    // regard to case, and one left out is forgiven when the rest is a whole
    // code. A text with a control character (a NUL byte) is no code.
    // NotIssued until the file is read.
    // Its answer: the code in its normal form (as typed when malformed),
    // Issued, NotIssued (of the shape, in no line), WrongCheck or Malformed.
    CodeAnswer read(const QString &typed) const;

    // One pass over the file: each reading of the shape that stands as a
    // code line in it becomes Issued, with the header above its first line.
    // Fails, with the system's reason, when the file cannot be read.
    bool findIssued(CodeFileReader &file, std::vector<CodeAnswer> &readings, QString &error) const;

private:
    // The symbol of the alphabet that typed stands for, or none.
    std::optional<char> symbolFor(char typed) const;
    // Spaces dropped, and dashes unless the alphabet has them.
    QByteArray withoutSeparators(const QByteArray &text) const;
    // The code a body of typed symbols (no frame) reads as, or none.
    std::optional<QByteArray> codeOf(const QByteArray &body) const;

    CodeShape m_shape;
    QByteArray m_prefix;
    QByteArray m_suffix;
    QByteArray m_typedPrefix; // as read from typed text: without separators
    QByteArray m_typedSuffix;
    std::optional<CheckSymbol> m_check;
    bool m_dashIsSymbol;
};

#endif
