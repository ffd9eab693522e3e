// The three alphabets codes are drawn from.
#ifndef ALPHABETS_H
#define ALPHABETS_H

#include <QByteArray>

// The symbol sets of the four sections. Built once by buildAlphabets() at
// program start and never changed afterwards.
extern QByteArray alpha; // A to Z
extern QByteArray num;   // 0 to 9
extern QByteArray All;   // alpha followed by num

void buildAlphabets();

// Symbols a printed code is easily misread by, a kind each: 0, O and o;
// 1, I, i, L and l. --no-look-alikes drops them all; a code typed back
// reads one as the one of its kind its alphabet has.
constexpr const char *kLookAlikeKinds[] = {"0Oo", "1IiLl"};

#endif
