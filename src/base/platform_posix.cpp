// The operating-system calls that Qt does not offer, on Linux and other
// POSIX systems.
#include "platform.h"

#include "cgroup_memory.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QList>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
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
    const QByteArray folder = QFile::encodeName(QFileInfo(fileName).absolutePath());
    const int handle = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_APPEND | O_CLOEXEC, 0666);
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

// A number of bytes from a line of /proc/self/status or /proc/meminfo, such
// as "VmSize:    123456 kB"; -1 when the line is not there.
static std::int64_t kilobytesField(const QByteArray &text, const QByteArray &name)
{
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith(name)) {
            bool ok = false;
            const qint64 value =
                line.mid(name.size()).trimmed().split(' ').value(0).toLongLong(&ok);
            return ok ? value * 1024 : -1;
        }
    }
    return -1;
}

static QByteArray readAll(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::int64_t availableMemory()
{
    // MemAvailable counts reclaimable caches too, unlike the free pages.
    std::int64_t room = kilobytesField(readAll(QStringLiteral("/proc/meminfo")), "MemAvailable:");
    if (room < 0) {
        const long pages = ::sysconf(_SC_AVPHYS_PAGES);
        const long pageSize = ::sysconf(_SC_PAGESIZE);
        room = pages < 0 || pageSize < 0 ? std::numeric_limits<std::int64_t>::max()
                                         : static_cast<std::int64_t>(pages) * pageSize;
    }
    room = std::min(room, cgroupMemoryRoom());
    // The process's own limits (ulimit -v, ulimit -d), less what it holds.
    const QByteArray status = readAll(QStringLiteral("/proc/self/status"));
    const struct {
        int resource;
        const char *field;
    } limits[] = {{RLIMIT_AS, "VmSize:"}, {RLIMIT_DATA, "VmData:"}};
    for (const auto &limit : limits) {
        struct rlimit value;
        if (::getrlimit(limit.resource, &value) != 0 || value.rlim_cur == RLIM_INFINITY)
            continue;
        const std::int64_t held = std::max<std::int64_t>(0, kilobytesField(status, limit.field));
        const std::int64_t cap = value.rlim_cur > rlim_t(std::numeric_limits<std::int64_t>::max())
                                     ? std::numeric_limits<std::int64_t>::max()
                                     : std::int64_t(value.rlim_cur);
        room = std::min(room, std::max<std::int64_t>(0, cap - held));
    }
    return room;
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

static int streamHandle(Stream stream)
{
    switch (stream) {
    case Stream::Input:
        return STDIN_FILENO;
    case Stream::Output:
        return STDOUT_FILENO;
    case Stream::Error:
        break;
    }
    return STDERR_FILENO;
}

// The standard streams the process was started without, by descriptor.
static bool closedAtStart[3] = {false, false, false};

void openStandardStreams()
{
    for (int handle = 0; handle <= 2; ++handle) {
        if (::fcntl(handle, F_GETFD) != -1 || errno != EBADF)
            continue;
        closedAtStart[handle] = true;
        // The lowest free descriptor: this one, as those below are open.
        const int opened = ::open("/dev/null", handle == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != handle) {
            ::dup2(opened, handle);
            ::close(opened);
        }
    }
}

bool startedClosed(Stream stream)
{
    return closedAtStart[streamHandle(stream)];
}

bool isTerminal(Stream stream)
{
    return ::isatty(streamHandle(stream)) == 1;
}

int terminalColumns(Stream stream)
{
    struct winsize size = {};
    return ::ioctl(streamHandle(stream), TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

Written writeText(Stream stream, const QString &text, QString *reason)
{
    const QByteArray bytes = text.toUtf8();
    return writeBytes(stream, bytes.constData(), std::size_t(bytes.size()), reason);
}

bool write(Stream stream, const QString &text)
{
    return writeText(stream, text) == Written::All;
}

Written writeBytes(Stream stream, const char *bytes, std::size_t size, QString *reason)
{
    const int handle = streamHandle(stream);
    if (closedAtStart[handle]) {
        if (reason)
            *reason = qt_error_string(EBADF);
        return Written::Failed;
    }
    for (std::size_t done = 0; done < size;) {
        const ssize_t written = ::write(handle, bytes + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno == EPIPE)
            return Written::ReaderGone;
        if (written <= 0) {
            if (reason)
                *reason = qt_error_string(written < 0 ? errno : ENOSPC);
            return Written::Failed;
        }
        done += std::size_t(written);
    }
    return Written::All;
}

// Written to by the stop signals' handler, so that a read of standard
// input waiting on a person or a pipe wakes at once (the read itself
// restarts after a signal).
static int stopPipe[2] = {-1, -1};

std::int64_t readInput(char *bytes, std::size_t size)
{
    if (closedAtStart[STDIN_FILENO])
        return 0;
    for (;;) {
        if (stopPipe[0] >= 0) {
            pollfd waited[2] = {{STDIN_FILENO, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
            if (::poll(waited, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return -1;
            }
            if (waited[1].revents != 0)
                return kInputStopped;
        }
        const ssize_t got = ::read(STDIN_FILENO, bytes, size);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

static QByteArray identityOf(const struct stat &status)
{
    return QByteArray::number(quint64(status.st_dev)) + ':' +
           QByteArray::number(quint64(status.st_ino));
}

QByteArray fileIdentity(QFile &file)
{
    struct stat status;
    return file.handle() >= 0 && ::fstat(file.handle(), &status) == 0 && S_ISREG(status.st_mode)
               ? identityOf(status)
               : QByteArray();
}

QByteArray fileIdentity(const QString &fileName)
{
    struct stat status;
    return ::stat(QFile::encodeName(fileName).constData(), &status) == 0 && S_ISREG(status.st_mode)
               ? identityOf(status)
               : QByteArray();
}

QByteArray fileIdentity(Stream stream)
{
    struct stat status;
    const int handle = streamHandle(stream);
    return !closedAtStart[handle] && ::fstat(handle, &status) == 0 && S_ISREG(status.st_mode)
               ? identityOf(status)
               : QByteArray();
}

bool argumentReadsBack(const char *argument)
{
    return QFile::encodeName(QFile::decodeName(argument)) == argument;
}

namespace
{
void (*stopRequested)() = nullptr;

extern "C" void onStopSignal(int)
{
    const int saved = errno;
    stopRequested();
    if (stopPipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], &byte, 1);
    }
    errno = saved;
}
} // namespace

void onStopRequest(void (*stop)())
{
    stopRequested = stop;
    if (stopPipe[0] < 0 && ::pipe(stopPipe) == 0) {
        for (const int end : stopPipe) {
            ::fcntl(end, F_SETFD, FD_CLOEXEC);
            ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
        }
    }
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        ::sigaction(signal, &action, nullptr);
    // A reader of the messages gone is no reason to end: the batch and its
    // exit status go on without them.
    std::signal(SIGPIPE, SIG_IGN);
}

bool waitSocket(std::intptr_t socket, bool writing, int timeoutMs)
{
    pollfd waited{int(socket), short(writing ? POLLOUT : POLLIN), 0};
    const int ready = ::poll(&waited, 1, timeoutMs);
    return ready != 0 && !(ready < 0 && errno == EINTR);
}

void nameLibpq(QLibrary &library)
{
    library.setFileNameAndVersion(QStringLiteral("pq"), 5);
}

} // namespace platform
