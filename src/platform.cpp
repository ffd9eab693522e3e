#include "platform.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <io.h>
#define NOMINMAX
#include <windows.h>
#else
#include <cerrno>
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

void *allocateTable(std::size_t bytes)
{
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void releaseTable(void *table, std::size_t)
{
    if (table)
        VirtualFree(table, 0, MEM_RELEASE);
}

#else

bool syncHandle(int handle)
{
    // EINVAL: a device such as /dev/null, which has nothing to synchronise.
    return ::fsync(handle) == 0 || errno == EINVAL;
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

void *allocateTable(std::size_t bytes)
{
    void *table =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (table == MAP_FAILED)
        return nullptr;
#ifdef MADV_HUGEPAGE
    // Random probes into a large table miss the TLB on nearly every access
    // with small pages.
    ::madvise(table, bytes, MADV_HUGEPAGE);
#endif
    return table;
}

void releaseTable(void *table, std::size_t bytes)
{
    if (table)
        ::munmap(table, bytes);
}

#endif

bool syncFile(QFile &file)
{
    return syncHandle(file.handle());
}

} // namespace platform
