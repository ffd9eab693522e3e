// The three alphabets codes are drawn from.
#ifndef ALPHABETS_H
#define ALPHABETS_H

#include <QByteArray>

// The symbol sets of the four sections, never changed.
inline const QByteArray alpha = QByteArrayLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"); // A to Z
inline const QByteArray num = QByteArrayLiteral("0123456789");                   // 0 to 9
inline const QByteArray All = alpha + num; // alpha followed by num

// Symbols a printed code is easily misread by, a kind each, the first of a
// kind standing for all of it when look-alikes are read as one: 0, O and
// o; 1, I, i, L and l. --no-look-alikes drops them all; a code typed back
// reads one as the one of its kind its alphabet has.
constexpr const char *kLookAlikeKinds[] = {"0Oo", "1IiLl"};

#endif
