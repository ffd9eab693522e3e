// One batch: opening the file, reading the fields, checking room, writing the codes.
#include "batch.h"

#include "affixed_codes.h"
#include "batch_plan.h"
#include "checked_codes.h"
#include "code_file.h"
#include "code_shape.h"
#include "code_source.h"
#include "code_writer.h"
#include "line_end.h"
#include "platform.h"
#include "random_source.h"
#include "saturating.h"

#include <QStorageInfo>

#include <limits>
#include <new>
#include <system_error>

namespace
{

using Kind = BatchOutcome::Kind;

BatchOutcome outcome(Kind kind, std::int64_t written = 0)
{
    return BatchOutcome{kind, written, QString()};
}

// The outcome of a batch whose reading of the file failed or was stopped.
std::optional<BatchOutcome> unfinishedRead(Outcome result)
{
    switch (result) {
    case Outcome::Busy: // a read waits for nobody
    case Outcome::Failed:
        return outcome(Kind::FileError);
    case Outcome::Stopped:
        return outcome(Kind::Cancelled);
    case Outcome::Done:
        break;
    }
    return std::nullopt;
}

std::int64_t freeDiskSpace(const CodeFile &file, const BatchEnvironment &environment)
{
    if (environment.freeDiskSpace)
        return environment.freeDiskSpace();
    // A file system that tells nothing is not taken for a full one.
    const QStorageInfo storage(file.folder());
    const qint64 free = storage.bytesAvailable();
    return storage.isValid() && free >= 0 ? std::int64_t(free)
                                          : std::numeric_limits<std::int64_t>::max();
}

BatchOutcome writeBatch(CodeFile &file, const CodeShape &shape, const BatchRequest &request,
                        std::int64_t count, const BatchEnvironment &environment)
{
    // A line takes the code, its prefix and suffix, and a line end, but the
    // last line of the file may lack its end.
    const std::int64_t lineLength =
        saturatingAdd(shape.lineLength(), request.prefix.size() + request.suffix.size());
    const std::int64_t lineBytes = saturatingAdd(lineLength, kLineEndSize);
    const std::int64_t freeSpace = freeDiskSpace(file, environment);
    const auto fitsOnDisk = [&](std::int64_t codes) {
        return saturatingMultiply(codes, lineBytes) <= freeSpace;
    };
    const std::int64_t boundBySize =
        file.sizeBefore() == 0 ? 0 : file.sizeBefore() / saturatingAdd(lineLength, 1) + 1;
    const std::int64_t memoryAtHand = environment.availableMemory();
    // With a check symbol, the symbols before it are the ones drawn fresh.
    const CodeShape drawn =
        request.checkSymbol ? CodeShape::plain(shape.alphabet(), shape.symbolCount() - 1) : shape;
    BatchPlan plan = planBatch(drawn, count, boundBySize, true, memoryAtHand);
    // The reading is one pass over the file, or two when its lines are
    // counted first: progress runs over both.
    const ProgressCallback &report = environment.progress;
    const int passes = plan.countLinesFirst ? 2 : 1;
    int pass = 0;
    const ProgressCallback readProgress = [&](ProgressStage stage, std::int64_t done,
                                              std::int64_t total) {
        if (report)
            report(stage, total * pass + done, total * passes);
    };
    if (plan.countLinesFirst) {
        std::int64_t lineEnds = 0;
        if (const auto unfinished =
                unfinishedRead(file.countLineEnds(lineEnds, readProgress, environment.stop)))
            return *unfinished;
        plan = planBatch(drawn, count, std::min(boundBySize, lineEnds + 1), false, memoryAtHand);
        pass = 1;
    }
    if (!fitsOnDisk(plan.fewestWritten))
        return outcome(Kind::DiskFull);
    if (!plan.fitsInMemory)
        return outcome(Kind::OutOfMemory);

    // The batch's own keystream, keyed from the process's (or the test's).
    RandomSource random(
        (environment.random ? *environment.random : RandomSource::process()).nextKey());
    std::unique_ptr<CodeSource> source = makeCodeSource(drawn, plan, random);
    if (request.checkSymbol)
        source = std::make_unique<CheckedCodes>(std::move(source), shape);
    if (!request.prefix.isEmpty() || !request.suffix.isEmpty())
        source = std::make_unique<AffixedCodes>(std::move(source), request.prefix, request.suffix);
    if (plan.readsFile) {
        const auto take = [&source](const char *bytes, std::size_t size) {
            source->addExistingText(bytes, size);
        };
        if (const auto unfinished =
                unfinishedRead(file.readExisting(take, readProgress, environment.stop)))
            return *unfinished;
    }
    source->endOfExisting();
    const std::int64_t toWrite = std::min(count, source->freeCodes());
    if (!fitsOnDisk(toWrite))
        return outcome(Kind::DiskFull);

    ProgressReport progress(environment.progress, environment.stop, toWrite, lineBytes);
    std::int64_t written = 0;
    switch (writeCodes(file, *source, toWrite, progress, written)) {
    case Outcome::Busy: // a write waits for nobody
    case Outcome::Failed:
        return outcome(Kind::FileError, written);
    case Outcome::Stopped:
        return outcome(Kind::Cancelled, written);
    case Outcome::Done:
        break;
    }
    return outcome(toWrite < count ? Kind::Exhausted : Kind::Success, written);
}

BatchOutcome writeCodes(CodeFile &file, const BatchRequest &request,
                        const BatchEnvironment &environment)
{
    if (request.badInput)
        return outcome(Kind::BadInput);
    if (request.count <= 0)
        return outcome(Kind::Success);
    return writeBatch(file, shapeOf(request), request, request.count, environment);
}

} // namespace

CodeShape shapeOf(const BatchRequest &request)
{
    return request.dashes ? CodeShape::dashed(request.alphabet, request.length, *request.dashes)
                          : CodeShape::plain(request.alphabet, request.length);
}

BatchEnvironment::BatchEnvironment() : availableMemory(&platform::availableMemory) {}

BatchOutcome runBatch(CodeFile &file, const BatchRequest &request,
                      const BatchEnvironment &environment)
{
    const QDateTime startTime = environment.clock();
    // Waiting for another holder, the batch can be stopped as it can while
    // it writes: it has written nothing.
    switch (file.open(environment.lockTimeoutMs, environment.stop)) {
    case Outcome::Busy:
        return outcome(Kind::Busy);
    case Outcome::Stopped:
        return outcome(Kind::Cancelled);
    case Outcome::Failed:
        return BatchOutcome{Kind::FileError, 0, file.errorString()};
    case Outcome::Done:
        break;
    }

    BatchOutcome result;
    bool failed = false;
    try {
        file.writeHeader(startTime);
        result = writeCodes(file, request, environment);
        if (result.kind == Kind::FileError || !file.finish())
            result = BatchOutcome{Kind::FileError, 0, file.errorString()};
        // A batch refused for the disk or memory leaves the file as it was,
        // as one that failed does; so does one that wrote no code, when the
        // caller wants no header standing alone.
        const bool refused = result.kind == Kind::DiskFull || result.kind == Kind::OutOfMemory;
        const bool nothingWritten = !request.keepLoneHeader && result.written == 0;
        failed = result.kind == Kind::FileError || refused || nothingWritten;
    } catch (const std::bad_alloc &) {
        result = outcome(Kind::OutOfMemory);
        failed = true;
    } catch (const std::system_error &) {
        // A thread the batch works with could not start, for want of memory.
        result = outcome(Kind::OutOfMemory);
        failed = true;
    }
    // Nothing of a failed batch stays, not even its header.
    if (failed && !file.rollBack()) {
        const QString notPutBack = file.name() + QStringLiteral("也未能恢复原样");
        result.reason = result.reason.isEmpty() ? notPutBack
                                                : result.reason + QStringLiteral("；") + notPutBack;
    }
    file.unlock();
    // The codes stand in the file whatever becomes of their copy, which
    // goes out once others may use the file: a slow reader holds up no one.
    const bool recorded = result.kind == Kind::Success || result.kind == Kind::Exhausted ||
                          result.kind == Kind::Cancelled;
    if (environment.handOn && !failed && recorded && result.written > 0) {
        try {
            if (!file.readCodesWritten(environment.handOn))
                result.handOnError = file.errorString();
        } catch (const std::bad_alloc &) {
            result.handOnError = QStringLiteral("内存不足");
        }
    }
    return result;
}
