// A file held under an exclusive lock for the length of one batch.
#include "locked_file.h"

#include "platform.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <optional>

namespace
{

constexpr int kLockPollMs = 20;

} // namespace

LockedFile::LockedFile(const QString &fileName, Mode mode) : m_fileName(fileName), m_mode(mode) {}

LockedFile::~LockedFile()
{
    unlock();
    m_file.close();
}

Outcome LockedFile::open(int lockTimeoutMs, const StopRequest *stop)
{
    // A pipe or a device would take the codes and keep nothing, or block
    // the batch forever: it is not opened at all.
    const QFileInfo info(m_fileName);
    if (info.exists() && !info.isFile() && !info.isDir()) {
        m_error = QStringLiteral("它不是普通文件，而是管道、设备或套接字");
        return Outcome::Failed;
    }
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const Outcome result = openAndLock(waited, lockTimeoutMs, stop);
        if (result != Outcome::Done)
            return result;
        if (stillNamed())
            return Outcome::Done;
        // The file was removed while this copy waited for its lock (its
        // creator's batch failed) or replaced: the name is opened again.
        unlock();
        m_file.close();
        if (waited.elapsed() >= lockTimeoutMs)
            return Outcome::Busy;
    }
}

Outcome LockedFile::openAndLock(QElapsedTimer &waited, int lockTimeoutMs, const StopRequest *stop)
{
    // Between tries: whether to wait on, and for how long.
    const auto wait = [&]() -> std::optional<Outcome> {
        if (waited.elapsed() >= lockTimeoutMs)
            return Outcome::Busy;
        if (stopRequested(stop))
            return Outcome::Stopped;
        QThread::msleep(kLockPollMs);
        return std::nullopt;
    };
    // The file is created exclusively so that two copies of the program
    // agree on who made it, and where the system allows, locked before the
    // other can open it, so that a new file begins with its creator's
    // header. Whoever made it, the header form is decided only once the
    // lock is held, from what the file holds by then.
    const auto mode = m_mode == Mode::Read
                          ? QIODevice::ReadOnly | QIODevice::Unbuffered
                          : QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered;
    m_existedBefore = QFileInfo::exists(m_fileName);
    const int createdLocked = m_mode == Mode::Read ? -1 : platform::createLockedFile(m_fileName);
    m_created = m_createdLocked = createdLocked >= 0;
    if (m_created) {
        if (!m_file.open(createdLocked, mode, QFileDevice::AutoCloseHandle)) {
            m_error = m_file.errorString();
            return Outcome::Failed;
        }
    } else {
        m_file.setFileName(m_fileName);
        for (;;) {
            m_created = m_mode == Mode::Append && m_file.open(mode | QIODevice::NewOnly);
            if (m_created || m_file.open(mode))
                break;
            if (!platform::heldWithoutSharing(m_fileName)) {
                m_error = m_file.errorString();
                return Outcome::Failed;
            }
            if (const auto ended = wait())
                return *ended;
        }
    }

    while (!platform::tryLockFile(m_file)) {
        if (const auto ended = wait()) {
            m_file.close();
            return *ended;
        }
    }
    m_locked = true;
    return Outcome::Done;
}

void LockedFile::unlock()
{
    if (m_locked) {
        platform::unlockFile(m_file);
        m_locked = false;
    }
    // A file this batch created is, on Windows, shared with nobody while
    // open: it is closed now, so that other copies need not wait for the
    // outcome message to be dismissed.
    if (m_createdLocked)
        m_file.close();
}

bool LockedFile::stillNamed()
{
    return platform::namesOpenFile(m_fileName, m_file);
}

void LockedFile::closeAndRemove()
{
    // Through a link, the file made is the one it points to; the link stays.
    const QFileInfo named(m_fileName);
    platform::closeAndRemove(m_file,
                             named.isSymbolicLink() ? named.canonicalFilePath() : m_fileName);
    m_locked = false;
}
