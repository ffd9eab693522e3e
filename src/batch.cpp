// One batch: opening the file, reading the fields, checking room, writing the codes.
#include "batch.h"

#include "code_file.h"
#include "line_end.h"
#include "number_field.h"
#include "platform.h"
#include "random_source.h"
#include "saturating.h"

#include <QDir>
#include <QStorageInfo>

#include <cstring>
#include <limits>
#include <new>
#include <system_error>

namespace
{

using Kind = BatchOutcome::Kind;

// Memory for the uniqueness test past which the file's lines are counted
// before it is sized.
constexpr std::int64_t kCountLinesFrom = std::int64_t(64) << 20;

BatchOutcome outcome(Kind kind, std::int64_t written = 0)
{
    return BatchOutcome{kind, written, QString()};
}

// The outcome of a batch whose reading of the file failed or was stopped.
std::optional<BatchOutcome> unfinishedRead(CodeFile::ReadResult result)
{
    switch (result) {
    case CodeFile::ReadResult::Failed:
        return outcome(Kind::FileError);
    case CodeFile::ReadResult::Stopped:
        return outcome(Kind::Cancelled);
    case CodeFile::ReadResult::Done:
        break;
    }
    return std::nullopt;
}

struct Fields {
    std::int64_t codenum = 0;
    std::int64_t chrcount = 0;
    std::int64_t codecount = 0;
};

std::optional<Fields> readFields(const BatchRequest &request)
{
    Fields fields;
    const auto codenum = parseNumberField(request.lengthText);
    if (!codenum)
        return std::nullopt;
    fields.codenum = *codenum;
    if (request.dashesText) {
        const auto chrcount = parseNumberField(*request.dashesText);
        if (!chrcount)
            return std::nullopt;
        fields.chrcount = *chrcount;
    }
    const auto codecount = parseNumberField(request.countText);
    if (!codecount)
        return std::nullopt;
    fields.codecount = *codecount;
    return fields;
}

bool fitsOnDisk(std::int64_t codes, const CodeShape &shape, const BatchEnvironment &environment)
{
    const std::int64_t lineBytes = saturatingAdd(shape.lineLength(), kLineEndSize);
    return saturatingMultiply(codes, lineBytes) <= environment.freeDiskSpace();
}

bool fitsInMemory(std::int64_t bytes, const BatchEnvironment &environment)
{
    return bytes <= environment.availableMemory();
}

// Codes without a drawn symbol are all alike: empty, or dashes only.
BatchOutcome writeFixedCodes(CodeFile &file, const CodeShape &shape, std::int64_t count,
                             const BatchEnvironment &environment)
{
    if (!fitsOnDisk(count, shape, environment))
        return outcome(Kind::DiskFull);
    const std::size_t length = static_cast<std::size_t>(shape.lineLength());
    ProgressReport progress(environment.progress, count, shape.lineLength() + kLineEndSize);
    const auto dashes = [](char *out, std::size_t bytes) { std::memset(out, '-', bytes); };
    for (std::int64_t written = 0; written < count;) {
        switch (file.appendLine(length, dashes, [&] { return progress.ask(written); })) {
        case CodeFile::LineResult::Failed:
            return outcome(Kind::FileError, written);
        case CodeFile::LineResult::Stopped:
            return outcome(Kind::Cancelled, written);
        case CodeFile::LineResult::Written:
            break;
        }
        ++written;
        if (!progress.advance(written))
            return outcome(Kind::Cancelled, written);
    }
    return outcome(Kind::Success, count);
}

BatchOutcome writeUniqueCodes(CodeFile &file, const CodeShape &shape, std::int64_t count,
                              const BatchEnvironment &environment)
{
    // A line of the shape takes lineLength bytes and a line end, but the
    // last line of the file may lack its end.
    std::int64_t existingBound =
        file.sizeBefore() == 0 ? 0 : file.sizeBefore() / saturatingAdd(shape.lineLength(), 1) + 1;
    // The reading is one pass over the file, or two when its lines are
    // counted first: progress runs over both.
    const ProgressCallback &report = environment.progress;
    int passes = 1;
    int pass = 0;
    const ProgressCallback readProgress = [&](ProgressStage stage, std::int64_t done,
                                              std::int64_t total) {
        return !report || report(stage, total * pass + done, total * passes);
    };
    // A bound from the size alone is far too large for a file of long lines:
    // when it would take much memory, or more than there is, the lines are
    // counted first.
    const std::int64_t memoryBySize = UniqueCodes(shape, existingBound, count).memoryNeeded();
    if (memoryBySize > kCountLinesFrom || !fitsInMemory(memoryBySize, environment)) {
        passes = 2;
        std::int64_t lineEnds = 0;
        if (const auto unfinished = unfinishedRead(file.countLineEnds(lineEnds, readProgress)))
            return *unfinished;
        existingBound = std::min(existingBound, lineEnds + 1);
        pass = 1;
    }

    UniqueCodes codes(shape, existingBound, count);
    if (!fitsOnDisk(codes.fewestWritten(), shape, environment))
        return outcome(Kind::DiskFull);
    if (!fitsInMemory(codes.memoryNeeded(), environment))
        return outcome(Kind::OutOfMemory);

    // The batch's own keystream, keyed from the process's (or the test's).
    RandomSource random(
        (environment.random ? *environment.random : RandomSource::process()).nextKey());
    codes.prepare(random);
    const auto take = [&codes](const char *bytes, std::size_t size) {
        codes.addExistingText(bytes, size);
    };
    if (const auto unfinished = unfinishedRead(file.readExisting(take, readProgress)))
        return *unfinished;
    codes.endOfExisting();
    const std::int64_t toWrite = std::min(count, codes.freeCodes());
    if (!fitsOnDisk(toWrite, shape, environment))
        return outcome(Kind::DiskFull);

    ProgressReport progress(environment.progress, toWrite, shape.lineLength() + kLineEndSize);
    const std::int64_t written = codes.write(file, random, toWrite, progress);
    if (!file.errorString().isEmpty())
        return outcome(Kind::FileError, written);
    if (written < toWrite)
        return outcome(Kind::Cancelled, written);
    return outcome(toWrite < count ? Kind::Exhausted : Kind::Success, written);
}

BatchOutcome writeCodes(CodeFile &file, const BatchRequest &request,
                        const BatchEnvironment &environment)
{
    const std::optional<Fields> fields = readFields(request);
    if (!fields)
        return outcome(Kind::BadInput);
    if (fields->codecount <= 0)
        return outcome(Kind::Success);
    const CodeShape shape =
        request.dashesText ? CodeShape::dashed(request.alphabet, fields->codenum, fields->chrcount)
                           : CodeShape::plain(request.alphabet, fields->codenum);
    if (shape.symbolCount() == 0)
        return writeFixedCodes(file, shape, fields->codecount, environment);
    return writeUniqueCodes(file, shape, fields->codecount, environment);
}

} // namespace

BatchEnvironment::BatchEnvironment()
    : freeDiskSpace([] {
          // A file system that tells nothing is not taken for a full one.
          const QStorageInfo storage(QDir::currentPath());
          const qint64 free = storage.bytesAvailable();
          return storage.isValid() && free >= 0 ? std::int64_t(free)
                                                : std::numeric_limits<std::int64_t>::max();
      }),
      availableMemory(&platform::availableMemory)
{
}

BatchOutcome runBatch(CodeFile &file, const BatchRequest &request,
                      const BatchEnvironment &environment)
{
    const QDateTime startTime = environment.clock();
    switch (file.open(environment.lockTimeoutMs)) {
    case CodeFile::OpenResult::Busy:
        return outcome(Kind::Busy);
    case CodeFile::OpenResult::Failed:
        return BatchOutcome{Kind::FileError, 0, file.errorString()};
    case CodeFile::OpenResult::Opened:
        break;
    }

    BatchOutcome result;
    bool failed = false;
    try {
        file.writeHeader(startTime);
        result = writeCodes(file, request, environment);
        if (result.kind == Kind::FileError || !file.finish())
            result = BatchOutcome{Kind::FileError, 0, file.errorString()};
        failed = result.kind == Kind::FileError;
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
        const QString notPutBack = QStringLiteral("Code.txt也未能恢复原样");
        result.reason = result.reason.isEmpty() ? notPutBack
                                                : result.reason + QStringLiteral("；") + notPutBack;
    }
    file.unlock();
    return result;
}
