#ifndef CODE_FILE_H
#define CODE_FILE_H

#include <QFile>
#include <QString>
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

class QDateTime;

// Code.txt in the current folder, for the length of one batch: opened and
// locked at the start, appended to through a large buffer whose every write
// ends on a line boundary, synchronised, and closed when the object goes.
class CodeFile
{
public:
    enum class OpenResult { Opened, Busy, Failed };

    static QString fileName();
    // The block header; the form depends on whether the file existed.
    static QByteArray header(const QDateTime &startTime, bool fileExisted);

    CodeFile();
    ~CodeFile();
    CodeFile(const CodeFile &) = delete;
    CodeFile &operator=(const CodeFile &) = delete;

    // Opens the file for appending, creating it when missing, and takes an
    // exclusive lock, waiting up to lockTimeoutMs for another holder.
    OpenResult open(int lockTimeoutMs);
    bool existedBefore() const { return m_existedBefore; }
    qint64 sizeBefore() const { return m_sizeBefore; }
    QString errorString() const { return m_error; }

    // Hands each line that stood in the file before the batch to visit,
    // without its line end (LF or CR LF).
    bool readExistingLines(const std::function<void(std::string_view)> &visit);

    void writeHeader(const QDateTime &startTime);
    // Room for a line of length bytes at the end of the buffer; nullptr when
    // a write of the full buffer failed.
    char *beginLine(std::size_t length)
    {
        if (m_buffer.size() - m_used < length + kLineEndRoom && !makeRoom(length))
            return nullptr;
        return m_buffer.data() + m_used;
    }
    // Keeps the line started at beginLine and ends it.
    void endLine(std::size_t length);

    // Writes out the buffer and forces the file onto the disk.
    bool flushAndSync();
    // Puts the file back to its length before the batch.
    void rollBack();
    void unlock();

private:
    static constexpr std::size_t kLineEndRoom = 2;

    bool makeRoom(std::size_t length);
    bool writeBuffer();
    void fail();

    QFile m_file;
    bool m_locked = false;
    bool m_existedBefore = false;
    qint64 m_sizeBefore = 0;
    QString m_error;
    std::vector<char> m_buffer;
    std::size_t m_used = 0;
};

#endif
