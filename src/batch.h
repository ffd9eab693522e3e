// One batch: what a start button asks for, what it takes and what comes of it.
#ifndef BATCH_H
#define BATCH_H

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

// What one press of a start button asks for: the texts of its fields, as
// typed, and its alphabet. Dashed batches also have a dash count. The
// command may put text before and after every code.
struct BatchRequest {
    QByteArray alphabet;
    QString lengthText;
    std::optional<QString> dashesText;
    QString countText;
    QByteArray prefix = {};
    QByteArray suffix = {};
    // Whether the last symbol of every code (of at least two) is the check
    // symbol of the others.
    bool checkSymbol = false;
    // Whether a batch that writes no code keeps its header: the window's
    // does (a bad input shows in the file); the command's leaves the file
    // as it was.
    bool keepLoneHeader = true;
};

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
