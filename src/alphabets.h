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

#endif
