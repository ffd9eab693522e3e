// The three alphabets codes are drawn from.
#include "alphabets.h"

QByteArray alpha;
QByteArray num;
QByteArray All;

void buildAlphabets()
{
    alpha.clear();
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        alpha.append(letter);
    num.clear();
    for (char digit = '0'; digit <= '9'; ++digit)
        num.append(digit);
    All = alpha + num;
}
