// The operating-system calls that Qt does not offer, on Windows.
#include "platform.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QString>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <io.h>
#include <limits>
#include <string>
#ifndef NOMINMAX
#define NOMINMAX
#endif
// Before windows.h, which would bring the old one.
#include <winsock2.h>

#include <windows.h>

namespace platform
{

static HANDLE nativeHandle(int handle)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(handle));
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

// The volume and index that tell files apart, of an open handle.
static bool fileIdentity(HANDLE handle, BY_HANDLE_FILE_INFORMATION &identity)
{
    return handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &identity) != 0;
}

bool namesOpenFile(const QString &fileName, QFile &file)
{
    const HANDLE named = CreateFileW(nativePath(fileName).c_str(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    BY_HANDLE_FILE_INFORMATION namedIdentity, openIdentity;
    const bool same = fileIdentity(named, namedIdentity) &&
                      fileIdentity(nativeHandle(file.handle()), openIdentity) &&
                      namedIdentity.dwVolumeSerialNumber == openIdentity.dwVolumeSerialNumber &&
                      namedIdentity.nFileIndexHigh == openIdentity.nFileIndexHigh &&
                      namedIdentity.nFileIndexLow == openIdentity.nFileIndexLow;
    if (named != INVALID_HANDLE_VALUE)
        CloseHandle(named);
    return same;
}

void closeAndRemove(QFile &file, const QString &fileName)
{
    // An open file cannot be removed here. Its creator shares it with
    // nobody, so another copy can open it only in the moment between the
    // close and the removal; then the removal fails and that copy writes
    // into the empty file.
    const bool ours = namesOpenFile(fileName, file);
    file.close();
    if (ours)
        DeleteFileW(nativePath(fileName).c_str());
}

bool tryLockFile(QFile &file)
{
    OVERLAPPED whole = {};
    return LockFileEx(nativeHandle(file.handle()),
                      LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                      &whole) != 0;
}

void unlockFile(QFile &file)
{
    OVERLAPPED whole = {};
    UnlockFileEx(nativeHandle(file.handle()), 0, MAXDWORD, MAXDWORD, &whole);
}

std::int64_t availableMemory()
{
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status))
        return std::numeric_limits<std::int64_t>::max();
    // Memory is committed against the commit limit (RAM and page file), not
    // only against what is free in RAM.
    return static_cast<std::int64_t>(
        std::min({status.ullAvailPhys, status.ullAvailPageFile, status.ullAvailVirtual}));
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

static DWORD streamNumber(Stream stream)
{
    switch (stream) {
    case Stream::Input:
        return STD_INPUT_HANDLE;
    case Stream::Output:
        return STD_OUTPUT_HANDLE;
    case Stream::Error:
        break;
    }
    return STD_ERROR_HANDLE;
}

// The standard streams the process was started without.
static bool closedAtStart[3] = {false, false, false};

static int streamIndex(Stream stream)
{
    return stream == Stream::Input ? 0 : stream == Stream::Output ? 1 : 2;
}

static HANDLE streamHandle(Stream stream)
{
    if (closedAtStart[streamIndex(stream)])
        return nullptr;
    return GetStdHandle(streamNumber(stream));
}

void openStandardStreams()
{
    const Stream streams[3] = {Stream::Input, Stream::Output, Stream::Error};
    for (int index = 0; index <= 2; ++index) {
        const HANDLE handle = GetStdHandle(streamNumber(streams[index]));
        closedAtStart[index] = handle == nullptr || handle == INVALID_HANDLE_VALUE;
        if (!closedAtStart[index])
            continue;
        // The C library's descriptor, which a file opened later would
        // otherwise take (and with it what is written to stderr): the
        // lowest free one, this one when free, as those below are taken.
        const int opened = _open("NUL", index == 0 ? _O_RDONLY : _O_WRONLY);
        if (opened >= 0 && opened != index)
            _close(opened); // the library holds this one already
    }
}

bool startedClosed(Stream stream)
{
    return closedAtStart[streamIndex(stream)];
}

bool isTerminal(Stream stream)
{
    DWORD mode = 0;
    return GetConsoleMode(streamHandle(stream), &mode) != 0;
}

int terminalColumns(Stream stream)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(streamHandle(stream), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

Written writeText(Stream stream, const QString &text, QString *reason)
{
    const HANDLE handle = streamHandle(stream);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE && isTerminal(stream)) {
        const std::wstring wide = text.toStdWString();
        DWORD written = 0;
        if (WriteConsoleW(handle, wide.data(), DWORD(wide.size()), &written, nullptr) != 0 &&
            written == DWORD(wide.size()))
            return Written::All;
        if (reason)
            *reason = qt_error_string(int(GetLastError()));
        return Written::Failed;
    }
    const QByteArray bytes = text.toUtf8();
    return writeBytes(stream, bytes.constData(), std::size_t(bytes.size()), reason);
}

bool write(Stream stream, const QString &text)
{
    return writeText(stream, text) == Written::All;
}

Written writeBytes(Stream stream, const char *bytes, std::size_t size, QString *reason)
{
    const HANDLE handle = streamHandle(stream);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        if (reason)
            *reason = qt_error_string(ERROR_INVALID_HANDLE);
        return Written::Failed;
    }
    // ASCII reads the same in a console's code page as anywhere else.
    for (std::size_t done = 0; done < size;) {
        DWORD written = 0;
        const DWORD piece = DWORD(std::min<std::size_t>(size - done, 1 << 30));
        if (!WriteFile(handle, bytes + done, piece, &written, nullptr) || written == 0) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA)
                return Written::ReaderGone;
            if (reason)
                *reason = qt_error_string(int(error ? error : ERROR_HANDLE_DISK_FULL));
            return Written::Failed;
        }
        done += written;
    }
    return Written::All;
}

static void (*stopRequested)() = nullptr;
// The thread that reads standard input, whose waiting read a stop cancels.
static HANDLE readingThread = nullptr;
static std::atomic<bool> inputStopped{false};

std::int64_t readInput(char *bytes, std::size_t size)
{
    const HANDLE handle = streamHandle(Stream::Input);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return 0;
    DWORD got = 0;
    if (inputStopped.load())
        return kInputStopped;
    if (ReadFile(handle, bytes, DWORD(std::min<std::size_t>(size, 1 << 30)), &got, nullptr))
        return got == 0 && inputStopped.load() ? kInputStopped : std::int64_t(got);
    // Cancelled by a stop (Ctrl+C); a pipe whose writer closed it has ended.
    if (inputStopped.load())
        return kInputStopped;
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

static QByteArray identityOf(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION identity;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &identity))
        return QByteArray();
    return QByteArray::number(quint64(identity.dwVolumeSerialNumber)) + ':' +
           QByteArray::number(quint64(identity.nFileIndexHigh)) + ':' +
           QByteArray::number(quint64(identity.nFileIndexLow));
}

QByteArray fileIdentity(QFile &file)
{
    return file.handle() >= 0 ? identityOf(nativeHandle(file.handle())) : QByteArray();
}

QByteArray fileIdentity(const QString &fileName)
{
    const HANDLE named = CreateFileW(nativePath(fileName).c_str(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const QByteArray identity = identityOf(named);
    if (named != INVALID_HANDLE_VALUE)
        CloseHandle(named);
    return identity;
}

QByteArray fileIdentity(Stream stream)
{
    return identityOf(streamHandle(stream));
}

bool argumentReadsBack(const char *)
{
    return true;
}

static BOOL WINAPI onConsoleEvent(DWORD event)
{
    stopRequested();
    inputStopped.store(true);
    if (readingThread != nullptr)
        CancelSynchronousIo(readingThread);
    // Closing the console ends the process once this returns: the batch is
    // given the time Windows allows to stop and put its file in order.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(4500);
    return TRUE;
}

void onStopRequest(void (*stop)())
{
    stopRequested = stop;
    if (readingThread == nullptr)
        readingThread = OpenThread(THREAD_TERMINATE, FALSE, GetCurrentThreadId());
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool waitSocket(std::intptr_t socket, bool writing, int timeoutMs)
{
    WSAPOLLFD waited{};
    waited.fd = SOCKET(socket);
    waited.events = writing ? POLLWRNORM : POLLRDNORM;
    return WSAPoll(&waited, 1, timeoutMs) != 0;
}

void nameLibpq(QLibrary &library)
{
    library.setFileName(QStringLiteral("libpq"));
}

} // namespace platform
