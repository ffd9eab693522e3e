// The few operating-system calls that Qt does not offer.
#ifndef PLATFORM_H
#define PLATFORM_H

#include <cstddef>
#include <cstdint>

class QByteArray;
class QFile;
class QLibrary;
class QString;

// The few operating-system calls that Qt does not offer, one file of them
// for each kind of system (platform_posix.cpp, platform_windows.cpp), chosen
// in the build.
namespace platform
{

// Makes a write past the process's file-size limit fail with an error
// instead of killing the process, so that a batch can put the file back and
// say why. Called at start, before any file is opened.
void failWritesPastSizeLimit();

// Forces the written data of an open file (its QFile::handle()) onto the
// disk; may be called from another thread while that one writes.
bool syncHandle(int handle);
// Creates the file, empty, with an exclusive lock on it that is taken
// before any other process can open it (on Windows: shared with nobody while
// it is open), so that its creator is always the first to write. Returns the open handle, for
// QFile::open, or -1 when the file exists already or the system offers no such creation (then
// create and lock it in two steps).
int createLockedFile(const QString &fileName);
// Whether the file could not be opened only because another program holds
// it open without sharing it (as spreadsheets do on Windows): a wait, like a
// lock, not a failure.
bool heldWithoutSharing(const QString &fileName);
// Whether fileName still names the very file that file has open: not when
// the name was removed, renamed or its folder taken away, nor when another
// file stands in its place.
bool namesOpenFile(const QString &fileName, QFile &file);
// Closes file, which this process created, and removes it by fileName
// unless that names another file by now. Where the system allows, the name
// goes while the lock is still held, so that a copy waiting for the lock
// finds the file gone rather than writing into a removed one.
void closeAndRemove(QFile &file, const QString &fileName);
// Takes an exclusive lock on the whole open file without waiting; false
// when another process holds one.
bool tryLockFile(QFile &file);
void unlockFile(QFile &file);
// Memory the process could still get, in bytes: free memory, within the
// limits the process has (on Linux its memory cgroups, ulimit -v and -d; on
// Windows the commit limit).
std::int64_t availableMemory();
// Zeroed memory for a large buffer or table; nullptr when there is not
// enough. On Linux it asks for large pages, so that filling it takes a few
// page faults instead of one for every 4 KB; Windows gives large pages only
// to accounts with a privilege that users do not have, so there it does not. Released with
// releaseLarge and the same size.
void *allocateLarge(std::size_t bytes);
void releaseLarge(void *memory, std::size_t bytes);

// The standard streams.
enum class Stream { Input, Output, Error };
// Opens on the null device whichever of the standard streams the process
// was started without, so that no file the program opens takes their
// place (and a message meant for the terminal goes into Code.txt). Called
// first thing in main. A stream found closed stays closed to write():
// what is written there fails, as nobody can read it.
void openStandardStreams();
// Whether the stream was closed when the process started.
bool startedClosed(Stream stream);
// Whether the stream is a terminal (a console on Windows), where a person reads.
bool isTerminal(Stream stream);
// The width of the terminal the stream is, in columns; 0 when unknown.
int terminalColumns(Stream stream);
// How a write to a standard stream ended.
enum class Written {
    All,
    ReaderGone, // a pipe whose reader left (| head): no failure of ours
    Failed      // a full disk, a stream closed from the start, an error
};
// Writes text whole: through the console's own wide-character calls where
// the stream is a Windows console, so that Chinese reads right whatever its
// code page; as UTF-8 bytes anywhere else, a pipe or a file included.
// reason, when set, gets the system's words for a failure.
Written writeText(Stream stream, const QString &text, QString *reason = nullptr);
// As writeText: whether it was all written.
bool write(Stream stream, const QString &text);
// Reads what standard input has, up to size bytes, waiting for some (a
// line, where a person types at a terminal); 0 at its end, -1 on an error,
// kInputStopped when a stop was asked for (onStopRequest) meanwhile.
constexpr std::int64_t kInputStopped = -2;
std::int64_t readInput(char *bytes, std::size_t size);

// Writes bytes as they are (codes, ASCII). reason, when set, gets the
// system's words for a failure.
Written writeBytes(Stream stream, const char *bytes, std::size_t size, QString *reason = nullptr);
// Calls stop, which must be safe in a signal handler, when the user asks
// the process to stop: Ctrl+C, SIGINT, SIGTERM, SIGHUP (its terminal
// closed) and SIGQUIT; on Windows Ctrl+C, Ctrl+Break and closing the
// console, whose process then has the few seconds Windows gives it to
// finish.
void onStopRequest(void (*stop)());
// What tells one file from another whatever its names (the device and
// inode, or the volume and file index); empty when it is not a file or
// cannot be asked.
QByteArray fileIdentity(QFile &file);
QByteArray fileIdentity(const QString &fileName);
QByteArray fileIdentity(Stream stream);

// Whether a command-line argument, as main received it, is what Qt's
// arguments() holds without loss: on POSIX, whether its bytes are text in
// the local 8-bit encoding (they name files byte for byte); on Windows the
// arguments come to Qt as wide characters, always whole.
bool argumentReadsBack(const char *argument);

// Waits up to timeoutMs for a network socket (a descriptor, or on Windows a
// SOCKET) to have something to read (or, writing, room to write); true when
// it has, or failed (for its user to tell why), false when the time ran out.
bool waitSocket(std::intptr_t socket, bool writing, int timeoutMs);

// Names libpq, the ledger database's client library, as this system calls
// it, for library to load.
void nameLibpq(QLibrary &library);

} // namespace platform

#endif
