// The operating-system calls that Qt does not offer, on Linux and other
// POSIX systems.
#include "platform.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

void failWritesPastSizeLimit()
{
    // Then the write fails with EFBIG, as it does on a file system whose
    // files cannot grow further (FAT32 at 4 GiB).
    std::signal(SIGXFSZ, SIG_IGN);
}

bool syncHandle(int handle)
{
    // EINVAL: a device such as /dev/null, which has nothing to synchronise.
    return ::fsync(handle) == 0 || errno == EINVAL;
}

int createLockedFile(const QString &fileName)
{
#ifdef O_TMPFILE
    // An unnamed file in the folder, locked while nobody else can see it,
    // then given its name, which fails if the name is taken meanwhile.
    const int handle = ::open(".", O_TMPFILE | O_RDWR | O_APPEND | O_CLOEXEC, 0666);
    if (handle < 0)
        return -1;
    const QByteArray unnamed = "/proc/self/fd/" + QByteArray::number(handle);
    if (::flock(handle, LOCK_EX | LOCK_NB) != 0 ||
        ::linkat(AT_FDCWD, unnamed.constData(), AT_FDCWD, QFile::encodeName(fileName).constData(),
                 AT_SYMLINK_FOLLOW) != 0) {
        ::close(handle);
        return -1;
    }
    return handle;
#else
    Q_UNUSED(fileName);
    return -1;
#endif
}

bool heldWithoutSharing(const QString &)
{
    return false; // POSIX opens share everything
}

bool namesOpenFile(const QString &fileName, QFile &file)
{
    struct stat named, open;
    return ::stat(QFile::encodeName(fileName).constData(), &named) == 0 &&
           ::fstat(file.handle(), &open) == 0 && named.st_dev == open.st_dev &&
           named.st_ino == open.st_ino;
}

void closeAndRemove(QFile &file, const QString &fileName)
{
    if (namesOpenFile(fileName, file))
        ::unlink(QFile::encodeName(fileName).constData());
    file.close(); // and with it the lock
}

bool tryLockFile(QFile &file)
{
    return ::flock(file.handle(), LOCK_EX | LOCK_NB) == 0;
}

void unlockFile(QFile &file)
{
    ::flock(file.handle(), LOCK_UN);
}

std::int64_t availableMemory()
{
    // MemAvailable counts reclaimable caches too, unlike the free pages.
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : meminfo.readAll().split('\n')) {
            if (line.startsWith("MemAvailable:")) {
                const QByteArray kilobytes = line.mid(13).trimmed().split(' ').value(0);
                bool ok = false;
                const qint64 value = kilobytes.toLongLong(&ok);
                if (ok)
                    return value * 1024;
            }
        }
    }
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages < 0 || pageSize < 0)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(pages) * pageSize;
}

// Below this, large pages would cost more to clear than the small ones
// save in faults.
constexpr std::size_t kLargePageFrom = 128 * 1024;
constexpr std::size_t kLargePage = 2 * 1024 * 1024;

static std::size_t mappedSize(std::size_t bytes)
{
    const std::size_t unit = bytes >= kLargePageFrom ? kLargePage : 4096;
    return (bytes + unit - 1) / unit * unit;
}

void *allocateLarge(std::size_t bytes)
{
    const std::size_t size = mappedSize(bytes);
    if (size < bytes)
        return nullptr;
    if (bytes < kLargePageFrom) {
        void *memory =
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return memory == MAP_FAILED ? nullptr : memory;
    }
    // Large pages must start on a boundary of their size: map one more and
    // keep the aligned part.
    void *mapped = ::mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    char *const start = static_cast<char *>(mapped);
    char *const aligned = reinterpret_cast<char *>(
        (reinterpret_cast<std::uintptr_t>(start) + kLargePage - 1) & ~(kLargePage - 1));
    if (aligned > start)
        ::munmap(start, static_cast<std::size_t>(aligned - start));
    char *const end = start + size + kLargePage;
    if (end > aligned + size)
        ::munmap(aligned + size, static_cast<std::size_t>(end - (aligned + size)));
#ifdef MADV_HUGEPAGE
    ::madvise(aligned, size, MADV_HUGEPAGE);
#endif
    return aligned;
}

void releaseLarge(void *memory, std::size_t bytes)
{
    if (memory)
        ::munmap(memory, mappedSize(bytes));
}

} // namespace platform
