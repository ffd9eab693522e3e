// The one loop that writes a batch's codes to the code file.
#include "code_writer.h"

#include "code_file.h"
#include "code_source.h"
#include "progress_report.h"

#include <algorithm>

Outcome writeCodes(CodeFile &file, CodeSource &source, std::int64_t count, ProgressReport &progress,
                   std::int64_t &written)
{
    const std::size_t length = source.length();
    source.start(count);
    written = 0;
    while (written < count) {
        if (length > CodeFile::kLongLine) {
            source.beginCode();
            const auto fill = [&](char *out, std::size_t bytes) { source.fillCode(out, bytes); };
            switch (file.appendLongLine(length, fill, [&] { return progress.ask(written); })) {
            case Outcome::Busy: // a write waits for nobody
            case Outcome::Failed:
                return Outcome::Failed;
            case Outcome::Stopped:
                return Outcome::Stopped;
            case Outcome::Done:
                break;
            }
            ++written;
        } else {
            // The lines up to the next report, a megabyte at most, at once.
            const std::int64_t lines = std::min(count - written, progress.untilNext(written));
            const auto fill = [&](char *out, std::size_t n) { source.fillLines(out, n); };
            if (!file.appendLines(std::size_t(lines), length, fill))
                return Outcome::Failed;
            written += lines;
        }
        if (!progress.advance(written))
            return Outcome::Stopped;
    }
    return Outcome::Done;
}
