// One batch: what a start button asks for, what it takes and what comes of it.
#ifndef BATCH_H
#define BATCH_H

#include "code_shape.h"
#include "progress_report.h"
#include "stop_request.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

class CodeFile;
class RandomSource;

// What one batch asks for, its numbers read: a section's button (from its
// fields, by the number rule) or the command (from its options). Dashed
// batches also have a dash count. The command may put text before and
// after every code.
struct BatchRequest {
    QByteArray alphabet;
    std::int64_t length = 0;            // codenum: the symbols asked for in a code
    std::optional<std::int64_t> dashes; // chrcount, for dashed codes
    std::int64_t count = 0;             // codecount
    QByteArray prefix = {};
    QByteArray suffix = {};
    // Whether the last symbol of every code (of at least two) is the check
    // symbol of the others.
    bool checkSymbol = false;
    // Whether a batch that writes no code keeps its header: the window's
    // does (a bad input shows in the file); the command's leaves the file
    // as it was.
    bool keepLoneHeader = true;
    // The window's fields did not all hold whole numbers: the batch writes
    // its header, as every press of a button does, then says so.
    bool badInput = false;
};

// The layout of a request's codes.
CodeShape shapeOf(const BatchRequest &request);

struct BatchOutcome {
    enum class Kind {
        Success,
        BadInput,
        Exhausted,
        DiskFull,
        OutOfMemory,
        FileError,
        Busy,
        Cancelled
    };
    Kind kind = Kind::Success;
    std::int64_t written = 0; // codes written by the batch
    QString reason;           // the system's words, for FileError
    // Why the codes written could not be read back for handOn; empty when
    // they were, or none was asked for.
    QString handOnError = {};
};

// Everything a batch takes from its surroundings, replaceable in tests.
struct BatchEnvironment {
    RandomSource *random = nullptr; // the process's source when null
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    // Room left where the file is; asked of the system when not set.
    std::function<std::int64_t()> freeDiskSpace;
    std::function<std::int64_t()> availableMemory;
    int lockTimeoutMs = 5000;
    ProgressCallback progress;
    // Asked whether to stop, while the batch waits for the file, reads and
    // writes; never stopped when null.
    const StopRequest *stop = nullptr;
    // When set, handed the lines of the codes the batch wrote, a buffer at
    // a time, once they stand synced in the file (and only then) and the
    // file is unlocked; false from it ends the handing on, not the batch.
    std::function<bool(const char *, std::size_t)> handOn;

    BatchEnvironment();
};

// Runs one batch into file (not yet open): opens it, writes the header,
// reads the fields and writes the codes. The file stays open, but unlocked,
// so that the caller can report the outcome before closing it.
BatchOutcome runBatch(CodeFile &file, const BatchRequest &request,
                      const BatchEnvironment &environment);

#endif
