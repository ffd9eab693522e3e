// Code.txt for the length of one batch.
#include "code_file.h"

#include "background_sync.h"
#include "code_format.h"
#include "line_end.h"
#include "line_scanner.h"
#include "platform.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace
{

constexpr std::size_t kBufferSize = 1 << 20;
constexpr qint64 kSyncStep = 1 << 20;

} // namespace

QString CodeFile::fileName()
{
    return QStringLiteral("Code.txt");
}

CodeFile::CodeFile(const QString &name) : m_name(name), m_lock(name), m_file(m_lock.file()) {}

QString CodeFile::folder() const
{
    return QFileInfo(m_name).absolutePath();
}

CodeFile::~CodeFile()
{
    // The lock goes with m_lock, after the last sync.
    stopBackgroundSync();
}

Outcome CodeFile::open(int lockTimeoutMs, const StopRequest *stop)
{
    const Outcome result = m_lock.open(lockTimeoutMs, stop);
    if (result != Outcome::Done) {
        m_error = m_lock.errorString();
        return result;
    }
    m_sizeBefore = m_file.size();
    m_writtenEnd = m_syncedUpTo = m_sizeBefore;
    m_identity = platform::fileIdentity(m_file);
    // A file begun through a link to no file is as new as one the batch made.
    m_existedBefore = (!m_lock.created() && m_lock.existedBefore()) || m_sizeBefore > 0;
    if (!checkEncoding()) {
        m_lock.unlock();
        m_file.close();
        return Outcome::Failed;
    }
    return Outcome::Done;
}

bool CodeFile::checkEncoding()
{
    if (m_sizeBefore == 0 || m_file.isSequential())
        return true;
    if (!m_file.seek(0)) {
        fail();
        return false;
    }
    const QByteArray start = m_file.read(qint64(code_format::kEncodingBytes));
    if (!backToEnd())
        return false;
    m_error = code_format::encodingProblem(start);
    if (!m_error.isEmpty())
        return false;
    m_byteOrderMark = code_format::byteOrderMarkSize(start.constData(), std::size_t(start.size()));
    return true;
}

Outcome CodeFile::readBefore(const std::function<void(const char *, std::size_t)> &take,
                             const ProgressCallback &progress, const StopRequest *stop)
{
    // Devices such as /dev/full have no lines and no place to seek to.
    if (m_sizeBefore == 0 || m_file.isSequential())
        return Outcome::Done;
    if (!m_file.seek(0)) {
        fail();
        return Outcome::Failed;
    }
    // Only what stood before the batch: a device may read on forever.
    qint64 left = m_sizeBefore;
    LargeArray<char> chunk(kBufferSize);
    bool stopped = false;
    while (left > 0) {
        const qint64 got = m_file.read(chunk.data(), std::min<qint64>(left, qint64(chunk.size())));
        if (got <= 0) {
            if (got < 0)
                fail();
            break;
        }
        left -= got;
        take(chunk.data(), static_cast<std::size_t>(got));
        if (progress)
            progress(ProgressStage::Reading, m_sizeBefore - left, m_sizeBefore);
        if (stopRequested(stop)) {
            stopped = true;
            break;
        }
    }
    // Also when stopped: the header still follows.
    backToEnd();
    if (!m_error.isEmpty())
        return Outcome::Failed;
    return stopped ? Outcome::Stopped : Outcome::Done;
}

Outcome CodeFile::countLineEnds(std::int64_t &count, const ProgressCallback &progress,
                                const StopRequest *stop)
{
    count = 0;
    return readBefore(
        [&count](const char *bytes, std::size_t size) { count += ::countLineEnds(bytes, size); },
        progress, stop);
}

Outcome CodeFile::readExisting(const std::function<void(const char *, std::size_t)> &take,
                               const ProgressCallback &progress, const StopRequest *stop)
{
    // A UTF-8 byte-order mark, as some editors save, is no part of the
    // first line.
    std::size_t skip = m_byteOrderMark;
    return readBefore(
        [&](const char *bytes, std::size_t size) {
            const std::size_t skipped = std::min(skip, size);
            skip -= skipped;
            take(bytes + skipped, size - skipped);
        },
        progress, stop);
}

void CodeFile::writeHeader(const QDateTime &startTime)
{
    const QByteArray text = code_format::header(startTime, m_existedBefore);
    if (char *out = claim(text.size())) {
        std::memcpy(out, text.constData(), text.size());
        commit(text.size());
    }
    m_codesFrom = m_writtenEnd + qint64(m_used);
}

bool CodeFile::readCodesWritten(const std::function<bool(const char *, std::size_t)> &take)
{
    QFile written(m_name);
    if (m_identity.isEmpty() || !written.open(QIODevice::ReadOnly) ||
        platform::fileIdentity(written) != m_identity || written.size() < m_writtenEnd ||
        !written.seek(m_codesFrom)) {
        m_error = written.error() != QFileDevice::NoError
                      ? written.errorString()
                      : QStringLiteral("它被删除、移动或改短了");
        return false;
    }
    LargeArray<char> chunk(kBufferSize);
    for (qint64 left = m_writtenEnd - m_codesFrom; left > 0;) {
        const qint64 got = written.read(chunk.data(), std::min<qint64>(left, qint64(chunk.size())));
        if (got <= 0) {
            m_error = written.errorString();
            return false;
        }
        left -= got;
        if (!take(chunk.data(), std::size_t(got)))
            break;
    }
    return true;
}

Outcome CodeFile::appendLongLine(std::size_t length,
                                 const std::function<void(char *, std::size_t)> &fill,
                                 const std::function<bool()> &keepGoing)
{
    const qint64 lineStart = m_writtenEnd + qint64(m_used);
    for (std::size_t left = length; left > 0;) {
        if (!keepGoing())
            return takeBack(lineStart) ? Outcome::Stopped : Outcome::Failed;
        const std::size_t piece = std::min(left, kLongLine);
        char *out = claim(piece);
        if (!out)
            return Outcome::Failed;
        fill(out, piece);
        commit(piece);
        left -= piece;
    }
    char *out = claim(kLineEndSize);
    if (!out)
        return Outcome::Failed;
    putLineEnd(out);
    commit(kLineEndSize);
    return Outcome::Done;
}

bool CodeFile::backToEnd()
{
    // Windows emulates appending by position: after a read or a resize, the
    // next write must find the file's end again.
    if (m_file.seek(m_file.size()))
        return true;
    fail();
    return false;
}

bool CodeFile::takeBack(qint64 start)
{
    if (start >= m_writtenEnd) {
        m_used = static_cast<std::size_t>(start - m_writtenEnd);
        return true;
    }
    m_used = 0;
    if (!m_file.resize(start)) {
        fail();
        return false;
    }
    if (!backToEnd())
        return false;
    m_writtenEnd = start;
    m_syncedUpTo = std::min(m_syncedUpTo, start);
    return true;
}

bool CodeFile::makeRoom(std::size_t bytes)
{
    if (!writeBuffer())
        return false;
    // Allocated at the first claim, within the batch, which answers a
    // failed allocation.
    if (m_buffer.size() < bytes)
        m_buffer = LargeArray<char>(std::max(bytes, kBufferSize));
    return true;
}

bool CodeFile::writeBuffer()
{
    if (!m_error.isEmpty())
        return false;
    std::size_t written = 0;
    while (written < m_used) {
        const qint64 count = m_file.write(m_buffer.data() + written, m_used - written);
        if (count <= 0) {
            fail();
            return false;
        }
        written += count;
    }
    m_used = 0;
    // Put the file on the disk while later codes are made, a megabyte at a
    // time, so that the final sync has little left to do.
    m_writtenEnd += written;
    if (m_writtenEnd - m_syncedUpTo >= kSyncStep) {
        if (!m_backgroundSync)
            m_backgroundSync = std::make_unique<BackgroundSync>(m_file.handle());
        m_backgroundSync->request();
        m_syncedUpTo = m_writtenEnd;
    }
    return true;
}

bool CodeFile::stopBackgroundSync()
{
    if (!m_backgroundSync)
        return true;
    const QString error = m_backgroundSync->stop();
    m_backgroundSync.reset();
    if (error.isEmpty())
        return true;
    // The system may report a failed write back only once: to whichever
    // sync came first.
    if (m_error.isEmpty())
        m_error = error;
    return false;
}

bool CodeFile::finish()
{
    if (!writeBuffer() || !stopBackgroundSync())
        return false;
    if (!platform::syncHandle(m_file.handle())) {
        m_error = qt_error_string();
        return false;
    }
    // Codes written to a file that no longer stands as Code.txt are not
    // where the user will look for them.
    if (!m_lock.stillNamed()) {
        m_error = QStringLiteral("写入期间它被删除或移动了");
        return false;
    }
    // A program that wrote the file meanwhile without its lock (an editor
    // saving in place) leaves it another size than what stood in it and
    // what the batch wrote: the codes are not where the batch put them.
    if (!m_file.isSequential() && m_file.size() != m_writtenEnd) {
        m_changedByAnother = true;
        m_error = QStringLiteral("生成期间另一个程序改动了它");
        return false;
    }
    return true;
}

bool CodeFile::rollBack()
{
    // What another program wrote is not the batch's to cut back.
    if (m_changedByAnother)
        return false;
    stopBackgroundSync();
    m_used = 0;
    const bool putBack = m_file.resize(m_sizeBefore) && platform::syncHandle(m_file.handle());
    if (!m_existedBefore) {
        // Made by the batch (through a link to no file too): removed, so
        // that the folder is as it was and the next batch begins a new file
        // without the two empty lines of an old one.
        m_lock.closeAndRemove();
    }
    return putBack;
}

void CodeFile::unlock()
{
    m_lock.unlock();
}

void CodeFile::fail()
{
    if (m_error.isEmpty())
        m_error = m_file.errorString();
}
