// Code.txt for the length of one batch.
#ifndef CODE_FILE_H
#define CODE_FILE_H

#include "large_array.h"
#include "line_end.h"
#include "locked_file.h"
#include "progress_report.h"

#include <QFile>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

class BackgroundSync;
class QDateTime;

// Code.txt in the current folder, for the length of one batch: opened and
// locked at the start (LockedFile), read, appended to through a large buffer
// whose writes end on a line boundary (but within a long line, which goes
// out in pieces), synchronised in the background and at the end, put back
// when the batch fails, and closed when the object goes.
class CodeFile
{
public:
    // Code.txt, in the current folder: the window's file, and the command's
    // unless told otherwise.
    static QString fileName();

    explicit CodeFile(const QString &name = fileName());
    ~CodeFile();
    CodeFile(const CodeFile &) = delete;
    CodeFile &operator=(const CodeFile &) = delete;

    // Opens the file for appending, creating it when missing, and takes an
    // exclusive lock, waiting up to lockTimeoutMs for another holder. Fails
    // without opening it when it is no ordinary file (a pipe, a device), and
    // without writing to it when its text is UTF-16 or UTF-32.
    // stop, when set, is asked while another holder is waited for.
    Outcome open(int lockTimeoutMs, const StopRequest *stop = nullptr);
    // The name it was opened by, and the folder it is in.
    const QString &name() const { return m_name; }
    QString folder() const;
    qint64 sizeBefore() const { return m_sizeBefore; }
    QString errorString() const { return m_error; }

    // Counts the line ends in what stood in the file before the batch: a
    // bound on its lines that a file of one long line does not inflate.
    // Tells progress how many bytes are read, after each buffer, and asks
    // stop (when set) whether to go on.
    Outcome countLineEnds(std::int64_t &count, const ProgressCallback &progress,
                          const StopRequest *stop);
    // Hands what stood in the file before the batch to take, a buffer at a
    // time, in order, without a UTF-8 byte-order mark at its start. Tells
    // progress how many bytes are read, after each buffer, and asks stop
    // (when set) whether to go on.
    Outcome readExisting(const std::function<void(const char *, std::size_t)> &take,
                         const ProgressCallback &progress, const StopRequest *stop);

    void writeHeader(const QDateTime &startTime);
    // Hands the lines the batch wrote after its header (once finished, and
    // unlocked: they are read through a handle of their own, so that other
    // copies need not wait for a slow taker) to take, a buffer at a time,
    // until it returns false; false when they could not be read, or the
    // name no longer names the file written.
    bool readCodesWritten(const std::function<bool(const char *, std::size_t)> &take);

    // Lines longer than this go out in pieces of this size, so that no line
    // needs memory of its own size.
    static constexpr std::size_t kLongLine = std::size_t(256) << 10;

    // Appends lines lines of length bytes (at most kLongLine), each with its
    // line end, which fill(out, lines) writes; false when a write failed.
    template <typename Fill> bool appendLines(std::size_t lines, std::size_t length, Fill fill)
    {
        const std::size_t bytes = lines * (length + kLineEndSize);
        char *out = claim(bytes);
        if (!out)
            return false;
        fill(out, lines);
        commit(bytes);
        return true;
    }

    // Appends one line of length bytes (more than kLongLine) in pieces of
    // kLongLine, which fill(out, count) writes in order; the line end
    // follows. Before each piece keepGoing() may stop it, and a stopped
    // line is taken back whole.
    Outcome appendLongLine(std::size_t length, const std::function<void(char *, std::size_t)> &fill,
                           const std::function<bool()> &keepGoing);

    // Writes out the buffer and forces the file onto the disk; fails too
    // when the file is no longer Code.txt (removed or moved meanwhile) or
    // is not the size the batch left it (changed by another program).
    bool finish();
    // Puts the file back to its length before the batch, or removes it when
    // the batch created it; false when it could not be put back, or another
    // program changed it meanwhile (then it is left as it is).
    [[nodiscard]] bool rollBack();
    // Lets other copies at the file; the caller may report the outcome
    // before the file is closed.
    void unlock();

private:
    // Room for bytes more at the end of the buffer, which is written out
    // first when full; nullptr when that write failed. Only what commit
    // then takes is kept.
    char *claim(std::size_t bytes)
    {
        if (m_buffer.size() - m_used < bytes && !makeRoom(bytes))
            return nullptr;
        return m_buffer.data() + m_used;
    }
    void commit(std::size_t bytes) { m_used += bytes; }
    // Moves to the file's end for the next write; false, failed, when it cannot.
    bool backToEnd();
    // Drops what was written from the file position start on.
    bool takeBack(qint64 start);
    // Fails the opening of a text in UTF-16 or UTF-32; notes a UTF-8
    // byte-order mark.
    bool checkEncoding();
    // Hands what stood in the file before the batch to take, a buffer at a
    // time, and goes back to the end.
    Outcome readBefore(const std::function<void(const char *, std::size_t)> &take,
                       const ProgressCallback &progress, const StopRequest *stop);
    bool makeRoom(std::size_t bytes);
    bool writeBuffer();
    bool stopBackgroundSync();
    void fail();

    QString m_name;
    QByteArray m_identity; // of the file opened, to know it again by name
    LockedFile m_lock;
    QFile &m_file;                   // m_lock's
    std::size_t m_byteOrderMark = 0; // a UTF-8 one before the first line
    bool m_existedBefore = false;
    bool m_changedByAnother = false;
    qint64 m_sizeBefore = 0;
    qint64 m_codesFrom = 0; // after the batch's header
    QString m_error;
    LargeArray<char> m_buffer;
    std::size_t m_used = 0;
    qint64 m_writtenEnd = 0; // where the batch's writes have reached
    qint64 m_syncedUpTo = 0; // where the last background sync was asked for
    std::unique_ptr<BackgroundSync> m_backgroundSync;
};

#endif
