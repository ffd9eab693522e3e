// Codes' symbols written from their values, as digits in the alphabet's radix.
#ifndef DIGIT_WRITER_H
#define DIGIT_WRITER_H

#include "ff1.h"

#include <QByteArray>

#include <cstddef>
#include <memory>

// Writes the symbols of codes from the two halves of their values, as FF1
// gives them: the first half's symbols, then the second's. Built for an
// alphabet and a number of symbols, with the alphabet's radix known when
// compiled for every alphabet of printable ASCII.
class HalvesWriter
{
public:
    static std::unique_ptr<HalvesWriter> make(const QByteArray &alphabet, int symbols);
    virtual ~HalvesWriter() = default;

    // The symbols of x's two halves, first then second, at out.
    virtual void put(const Ff1::Halves &x, char *out) const = 0;
    // A line for each of count codes: its symbols, then a line end. The
    // eight bytes before out may be written over.
    virtual void putLines(const Ff1::Halves *x, std::size_t count, char *out) const = 0;
};

#endif
