// Code.txt read as whole batches left it: its lines, each with the header of its batch.
#ifndef CODE_FILE_READER_H
#define CODE_FILE_READER_H

#include "code_format.h"
#include "line_scanner.h"
#include "locked_file.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

// Code.txt as whole batches left it, for those who read codes back (the
// verifier, the counter). Its lock, taken at the opening, tells that no
// batch is writing it; its size then is what whole batches wrote, and only
// that much is read, after the lock is let go: batches only append, and a
// batch that fails cuts the file back to no less than that size. So a code
// of a batch still being written, which may yet be put back, is never read.
class CodeFileReader
{
public:
    explicit CodeFileReader(const QString &name);

    // Waits up to lockTimeoutMs for a batch writing the file, asking stop
    // (when set) between tries. Fails when the file is missing, no ordinary
    // file (a pipe: it would never end), or a text of two or four bytes a
    // character, whose lines no code could match.
    Outcome open(int lockTimeoutMs, const StopRequest *stop = nullptr);
    QString errorString() const { return m_error; }
    // Why fileName could not be read, as the user is told it: for a result
    // of open() other than Opened (nothing for Stopped), with the reason
    // errorString() gave.
    static QString failure(const QString &fileName, Outcome result, const QString &reason);
    // What whole batches wrote, in bytes: up to the last line end (a line
    // without one was cut short by a kill).
    qint64 size() const { return m_size; }
    // The file's identity (platform::fileIdentity), to tell it from another
    // put under its name.
    QByteArray identity() const { return m_identity; }

    // Whether a large file is read in two halves at once: where a second
    // processor pays for it (by default), always, or never (for the tests,
    // which must mean the same on one core).
    enum class Halves { WhereItPays, Always, Never };
    void readInHalves(Halves halves) { m_halves = halves; }

    // Hands each code line up to size() (without its line end, nor a
    // byte-order mark before the first) that wanted(line) takes to
    // visit(line, header), in the file's order, header being the line of
    // its batch's header: code_format::BatchLines tells which lines are
    // codes. Lines longer than longest are passed over. wanted sees every line and must be safe to
    // call from two threads at once: with a second processor, the second
    // half of the file is read beside the first, on a thread and a handle
    // of its own, its wanted lines kept to be visited after the first
    // half's. Each call reads the file from its start. False, with the
    // system's words in errorString(), when the file could not be read.
    template <typename Wanted, typename Visit>
    bool forEachLine(std::size_t longest, Wanted wanted, Visit visit)
    {
        return forEachLine(longest, wanted, visit, 0, [](std::string_view, std::size_t) {});
    }
    // As above, and each batch's first firstCodes code lines to
    // sample(line, number) too (number 1 its first code), before visit, in
    // the file's order.
    template <typename Wanted, typename Visit, typename Sample>
    bool forEachLine(std::size_t longest, Wanted wanted, Visit visit, std::size_t firstCodes,
                     Sample sample)
    {
        const std::size_t kept = std::max(longest, code_format::kHeaderSize) + 2;
        qint64 middle = splitAt();
        SecondPart second;
        // Joined however this ends, an exception included.
        struct Joined {
            std::thread thread;
            ~Joined()
            {
                if (thread.joinable())
                    thread.join();
            }
        } worker;
        if (middle > 0) {
            try {
                worker.thread = std::thread([&] {
                    try {
                        QFile file(m_name);
                        if (!openSame(file)) {
                            second.abandoned = true;
                            return;
                        }
                        // Kept: headers, each batch's first lines (the
                        // first sets its codes' length; the first
                        // firstCodes are sampled) and the wanted lines.
                        std::size_t afterHeader = SIZE_MAX;
                        const std::size_t first = std::max<std::size_t>(firstCodes, 1);
                        second.read = scan(file, middle, kept, Part::Second, second.error,
                                           [&](std::string_view line) {
                                               // Most lines: neither a header nor
                                               // near one.
                                               if (afterHeader >= first &&
                                                   line.size() != code_format::kHeaderSize) {
                                                   if (line.size() <= longest && wanted(line))
                                                       second.keep(line);
                                                   return;
                                               }
                                               if (isHeader(line)) {
                                                   afterHeader = 0;
                                                   second.keep(line);
                                               } else if (!line.empty() && afterHeader < first) {
                                                   ++afterHeader;
                                                   second.keep(line);
                                               } else if (line.size() <= longest && wanted(line)) {
                                                   second.keep(line);
                                               }
                                           });
                    } catch (const std::bad_alloc &) {
                        // The first thread reads this half again.
                        second.abandoned = true;
                    }
                });
            } catch (const std::system_error &) {
                middle = 0; // no thread to be had: one reads it all
            }
        }
        code_format::BatchLines batch;
        // Counted here, not by batch: a count in its one-comparison path
        // cost the shape-free scan two thirds more processor time.
        std::size_t codesOfBatch = 0;
        const auto line = [&](std::string_view text) {
            switch (batch.take(text)) {
            case code_format::BatchLines::Kind::Header:
                codesOfBatch = 0;
                return;
            case code_format::BatchLines::Kind::Other:
                return;
            case code_format::BatchLines::Kind::Code:
                break;
            }
            if (codesOfBatch < firstCodes)
                sample(text, ++codesOfBatch);
            if (text.size() <= longest && wanted(text))
                visit(text, batch.header());
        };
        bool read = scan(m_lock.file(), middle, kept, middle > 0 ? Part::First : Part::Whole,
                         m_error, line);
        if (worker.thread.joinable())
            worker.thread.join();
        if (middle == 0 || !read)
            return read;
        if (second.abandoned)
            return scan(m_lock.file(), middle, kept, Part::Second, m_error, line);
        if (!second.read) {
            m_error = second.error;
            return false;
        }
        for (const std::string &text : second.lines)
            line(text);
        return true;
    }

private:
    static constexpr std::size_t kReadSize = std::size_t(4) << 20;
    // Smaller files are read on one thread: a second would not pay.
    static constexpr qint64 kSplitSize = qint64(16) << 20;
    // What the second half may keep of its wanted lines; past that, it
    // gives up, and the first thread reads that half again itself.
    static constexpr std::size_t kKeptBytes = std::size_t(16) << 20;

    // The whole file; the part up to the first line end at or after
    // middle; the part after it.
    enum class Part { Whole, First, Second };

    struct SecondPart {
        std::vector<std::string> lines; // its headers and wanted lines
        std::size_t bytes = 0;
        bool abandoned = false;
        bool read = false;
        QString error;
        void keep(std::string_view line)
        {
            bytes += line.size() + sizeof(std::string);
            abandoned = abandoned || bytes > kKeptBytes;
            if (!abandoned)
                lines.emplace_back(line);
        }
    };

    static bool isHeader(std::string_view text)
    {
        return text.size() == code_format::kHeaderSize && code_format::isHeader(text);
    }

    // The size of file's whole lines, of size bytes in all.
    static qint64 wholeLines(QFile &file, qint64 size);
    // Where the file is split in two for two threads, or 0.
    qint64 splitAt() const;
    // Opens file for reading and checks that it is the file open here.
    bool openSame(QFile &file) const;

    // Hands each line of a part of file, up to size(), to line.
    template <typename Line>
    bool scan(QFile &file, qint64 middle, std::size_t kept, Part part, QString &error, Line line)
    {
        LineScanner scanner(kept, line);
        // The line ends of a read found sixteen bytes at a time; only a
        // line split between two reads goes through the scanner.
        const bool read =
            readPart(file, middle, part, error, [&](const char *text, std::size_t size) {
                scanner.takeInChunks(
                    text, size, kReadSize, [&](const char *whole, std::size_t bytes) {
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

    // Hands a part of file to take, a read at a time, without the
    // byte-order mark.
    bool readPart(QFile &file, qint64 middle, Part part, QString &error,
                  const std::function<void(const char *, std::size_t)> &take) const;

    LockedFile m_lock;
    // The file's name and identity, for the second thread's own handle.
    QString m_name;
    QByteArray m_identity;
    QString m_error;
    qint64 m_size = 0;
    Halves m_halves = Halves::WhereItPays;
};

#endif
