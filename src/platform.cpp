#include "platform.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <QDir>
#include <fcntl.h>
#include <io.h>
#include <string>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <QByteArray>
#include <limits>

namespace platform
{

#ifdef Q_OS_WIN

static HANDLE nativeHandle(int handle)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(handle));
}

static HANDLE nativeHandle(QFile &file)
{
    return nativeHandle(file.handle());
}

bool syncHandle(int handle)
{
    return FlushFileBuffers(nativeHandle(handle)) != 0;
}

void failWritesPastSizeLimit() {}

static std::wstring nativePath(const QString &fileName)
{
    return QDir::toNativeSeparators(fileName).toStdWString();
}

int createLockedFile(const QString &fileName)
{
    // Shared with nobody, the new file cannot be opened by another copy
    // before this one has locked it; the other copy waits as for the lock.
    const HANDLE handle = CreateFileW(nativePath(fileName).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    const int descriptor =
        _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_APPEND | _O_BINARY);
    if (descriptor < 0)
        CloseHandle(handle);
    return descriptor;
}

bool heldWithoutSharing(const QString &fileName)
{
    const HANDLE handle = CreateFileW(nativePath(fileName).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

bool tryLockFile(QFile &file)
{
    OVERLAPPED whole = {};
    return LockFileEx(nativeHandle(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                      MAXDWORD, MAXDWORD, &whole) != 0;
}

void unlockFile(QFile &file)
{
    OVERLAPPED whole = {};
    UnlockFileEx(nativeHandle(file), 0, MAXDWORD, MAXDWORD, &whole);
}

std::int64_t availableMemory()
{
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status))
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(status.ullAvailPhys);
}

void *allocateLarge(std::size_t bytes)
{
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void releaseLarge(void *memory, std::size_t)
{
    if (memory)
        VirtualFree(memory, 0, MEM_RELEASE);
}

#else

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

#endif

bool syncFile(QFile &file)
{
    return syncHandle(file.handle());
}

} // namespace platform
