// Codes typed back: from the arguments, or a line each from standard input, a bounded chunk at a
// time.
#ifndef TYPED_CODES_H
#define TYPED_CODES_H

#include "stop_request.h"

#include <QByteArray>
#include <QStringList>

#include <cstddef>
#include <optional>

// The codes a person or a script typed back: the command's arguments, or
// else standard input's lines, handed over a chunk at a time so that any
// amount of input takes bounded memory; where a person types them at a
// terminal, each line as soon as it is typed.
class TypedCodes
{
public:
    // longest: the length past which a line cannot be a code, however
    // typed; it is cut there (and reads as no code).
    // stop, when set, ends the reading early, even while it waits.
    TypedCodes(const QStringList &arguments, std::size_t longest,
               const StopRequest *stop = nullptr);

    // The next typed codes, in order, without blank lines: at most most of
    // them, and about kChunkBytes; empty once all are handed over.
    QStringList next(std::size_t most);
    // Whether a typed code was handed over at all.
    bool anyGiven() const { return m_given; }
    // Whether standard input could not be read (then next() ends early).
    bool failed() const { return m_failed; }
    // Whether a stop ended the reading (then next() ends early).
    bool stopped() const { return m_stopped; }

    static constexpr std::size_t kChunkBytes = std::size_t(32) << 20;

private:
    // The next line of standard input, without its line end; none at its end.
    std::optional<QByteArray> nextLine();

    QStringList m_arguments;
    int m_nextArgument = 0;
    bool m_fromInput;
    bool m_atTerminal;
    std::size_t m_longest;
    QByteArray m_pending; // read, not yet handed over
    int m_pendingFrom = 0;
    bool m_skippingRest = false; // of a line cut at m_longest
    bool m_ended = false;
    bool m_given = false;
    bool m_failed = false;
    bool m_stopped = false;
    const StopRequest *m_stop;
};

#endif
