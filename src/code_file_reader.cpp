// Code.txt read as whole batches left it: its lines, each with the header of its batch.
#include "code_file_reader.h"

#include <algorithm>

// Takes the file's size under a read lock, lets the lock go, then hands out that many bytes in
// pieces through the same file object. readChunks() relies on the size and open file that a
// successful open() leaves behind.
CodeFileReader::CodeFileReader(const QString &name) : m_lock(name, LockedFile::Mode::Read) {}

CodeFileReader::Result CodeFileReader::open(int lockTimeoutMs, const StopRequest *stop)
{
    const Result result = m_lock.open(lockTimeoutMs, stop);
    if (result != Result::Opened) {
        m_error = m_lock.errorString();
        return result;
    }
    QFile &file = m_lock.file();
    m_size = file.size();
    const QByteArray start = file.read(qint64(code_format::kEncodingBytes));
    m_lock.unlock();
    // Empty when the encoding is usable, which also clears the error of an earlier call.
    m_error = code_format::encodingProblem(start);
    if (!m_error.isEmpty()) {
        file.close();
        return Result::Failed;
    }
    return Result::Opened;
}

bool CodeFileReader::readChunks(const std::function<void(const char *, std::size_t)> &take)
{
    QFile &file = m_lock.file();
    // open() has read the first bytes, and an earlier pass may have ended anywhere.
    if (!file.seek(0)) {
        m_error = file.errorString();
        return false;
    }
    QByteArray buffer(int(kReadSize), Qt::Uninitialized);
    bool first = true;
    for (qint64 left = m_size; left > 0;) {
        // With 10 MiB left, full reads bring 4, 4 and 2 MiB.
        const qint64 got = file.read(buffer.data(), std::min(left, qint64(kReadSize)));
        if (got <= 0) {
            // A file cut shorter meanwhile, by another program, ends early.
            if (got < 0)
                m_error = file.errorString();
            return got == 0;
        }
        // The mark's bytes count too, as m_size includes them.
        left -= got;
        const std::size_t skip =
            first ? code_format::byteOrderMarkSize(buffer.constData(), std::size_t(got)) : 0;
        first = false;
        take(buffer.constData() + skip, std::size_t(got) - skip);
    }
    return true;
}
