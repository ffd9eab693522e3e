// Code.txt read as whole batches left it: its lines, each with the header of its batch.
#ifndef CODE_FILE_READER_H
#define CODE_FILE_READER_H

#include "code_format.h"
#include "line_scanner.h"
#include "locked_file.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <string_view>

// Code.txt as whole batches left it, for those who read codes back (the
// verifier, the counter). Its lock, taken at the opening, tells that no
// batch is writing it; its size then is what whole batches wrote, and only
// that much is read, after the lock is let go: batches only append, and a
// batch that fails cuts the file back to no less than that size. So a code
// of a batch still being written, which may yet be put back, is never read.
class CodeFileReader
{
public:
    using Result = LockedFile::Result;

    explicit CodeFileReader(const QString &name);

    // Waits up to lockTimeoutMs for a batch writing the file, asking stop
    // (when set) between tries. Fails when the file is missing, no ordinary
    // file (a pipe: it would never end), or a text of two or four bytes a
    // character, whose lines no code could match.
    Result open(int lockTimeoutMs, const StopRequest *stop = nullptr);
    QString errorString() const { return m_error; }
    // What whole batches wrote, in bytes.
    qint64 size() const { return m_size; }

    // Hands each line up to size() (without its line end, nor a byte-order
    // mark before the first) that is no header to visit(line, header),
    // header being the line of the last header above it (null above the
    // first). Lines longer than longest are passed over. Each call reads
    // the file from its start. False, with the system's words in
    // errorString(), when the file could not be read.
    template <typename Visit> bool forEachLine(std::size_t longest, Visit visit)
    {
        QByteArray header;
        const auto line = [&](std::string_view text) {
            if (text.size() == kHeaderSize && code_format::isHeader(text))
                header = QByteArray(text.data(), int(text.size()));
            else
                visit(text, header);
        };
        LineScanner scanner(std::max(longest, kHeaderSize) + 2, line);
        // The line ends of a read found sixteen bytes at a time; only a
        // line split between two reads goes through the scanner.
        const bool read = readChunks([&](const char *text, std::size_t size) {
            scanner.takeInChunks(text, size, kReadSize, [&](const char *whole, std::size_t bytes) {
                const char *start = whole;
                forEachLineEnd(whole, whole + bytes, [&](const char *end) {
                    const char *last = end > start && end[-1] == '\r' ? end - 1 : end;
                    line(std::string_view(start, std::size_t(last - start)));
                    start = end + 1;
                });
            });
        });
        scanner.finish();
        return read;
    }

private:
    static constexpr std::size_t kHeaderSize = 25;
    static constexpr std::size_t kReadSize = std::size_t(4) << 20;

    // Hands the file up to m_size to take, a read at a time, without the
    // byte-order mark.
    bool readChunks(const std::function<void(const char *, std::size_t)> &take);

    LockedFile m_lock;
    QString m_error;
    qint64 m_size = 0;
};

#endif
