// Code.txt read as whole batches left it: its lines, each with the header of its batch.
#include "code_file_reader.h"

#include "platform.h"

#include <algorithm>
#include <cstring>

CodeFileReader::CodeFileReader(const QString &name) : m_lock(name, LockedFile::Mode::Read) {}

Outcome CodeFileReader::open(int lockTimeoutMs, const StopRequest *stop)
{
    const Outcome result = m_lock.open(lockTimeoutMs, stop);
    if (result != Outcome::Done) {
        m_error = m_lock.errorString();
        return result;
    }
    QFile &file = m_lock.file();
    m_size = file.size();
    m_name = file.fileName();
    m_identity = platform::fileIdentity(file);
    const QByteArray start = file.read(qint64(code_format::kEncodingBytes));
    m_size = wholeLines(file, m_size);
    m_lock.unlock();
    m_error = code_format::encodingProblem(start);
    if (!m_error.isEmpty()) {
        file.close();
        return Outcome::Failed;
    }
    return Outcome::Done;
}

QString CodeFileReader::failure(const QString &fileName, Outcome result, const QString &reason)
{
    switch (result) {
    case Outcome::Done:
    case Outcome::Stopped:
        return QString();
    case Outcome::Busy:
        return QStringLiteral("无法读取%1：它正被其他程序写入，请稍后重试").arg(fileName);
    case Outcome::Failed:
        break;
    }
    return QStringLiteral("无法读取%1：%2").arg(fileName, reason);
}

qint64 CodeFileReader::wholeLines(QFile &file, qint64 size)
{
    // A batch killed while it wrote leaves its last line without an end:
    // that line is no code, and what follows the last line end is not read.
    // Whole batches end in one: the last byte tells, read alone.
    if (size == 0 || (file.seek(size - 1) && file.read(1) == "\n"))
        return size;
    QByteArray block;
    for (qint64 end = size; end > 0;) {
        const qint64 from = std::max<qint64>(0, end - (qint64(1) << 16));
        if (!file.seek(from))
            return size;
        block = file.read(end - from);
        if (block.size() != end - from)
            return size;
        const int lineEnd = block.lastIndexOf('\n');
        if (lineEnd >= 0)
            return from + lineEnd + 1;
        end = from;
    }
    return 0;
}

qint64 CodeFileReader::splitAt() const
{
    switch (m_halves) {
    case Halves::Always:
        return m_size / 2;
    case Halves::Never:
        return 0;
    case Halves::WhereItPays:
        break;
    }
    return m_size >= kSplitSize && std::thread::hardware_concurrency() > 1 ? m_size / 2 : 0;
}

bool CodeFileReader::openSame(QFile &file) const
{
    return !m_identity.isEmpty() && file.open(QIODevice::ReadOnly) &&
           platform::fileIdentity(file) == m_identity;
}

bool CodeFileReader::readPart(QFile &file, qint64 middle, Part part, QString &error,
                              const std::function<void(const char *, std::size_t)> &take) const
{
    qint64 offset = part == Part::Second ? middle : 0;
    if (!file.seek(offset)) {
        error = file.errorString();
        return false;
    }
    QByteArray buffer(int(kReadSize), Qt::Uninitialized);
    // The second part starts after the first line end at or after middle,
    // where the first part ends.
    bool started = part != Part::Second;
    while (offset < m_size) {
        const qint64 got = file.read(buffer.data(), std::min(m_size - offset, qint64(kReadSize)));
        if (got <= 0) {
            // A file cut shorter meanwhile, by another program, ends early.
            if (got < 0)
                error = file.errorString();
            return got == 0;
        }
        const char *begin = buffer.constData();
        const char *end = begin + got;
        if (offset == 0)
            begin += code_format::byteOrderMarkSize(begin, std::size_t(got));
        bool last = false;
        if (part != Part::Whole && offset + got > middle) {
            const char *const from =
                std::max(begin, buffer.constData() + (middle - std::min(middle, offset)));
            const char *const lineEnd =
                static_cast<const char *>(std::memchr(from, '\n', std::size_t(end - from)));
            if (part == Part::First && lineEnd) {
                end = lineEnd + 1;
                last = true;
            } else if (part == Part::Second && !started) {
                started = lineEnd != nullptr;
                begin = lineEnd ? lineEnd + 1 : end;
            }
        }
        offset += got;
        if (started && end > begin)
            take(begin, std::size_t(end - begin));
        if (last)
            break;
    }
    return true;
}
