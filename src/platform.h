#ifndef PLATFORM_H
#define PLATFORM_H

#include <cstddef>
#include <cstdint>

class QFile;

// The few operating-system calls that Qt does not offer.
namespace platform
{

// Forces the file's written data onto the disk. syncHandle takes the
// QFile::handle() of an open file and may be called from another thread
// while that one writes.
bool syncFile(QFile &file);
bool syncHandle(int handle);
// Takes an exclusive lock on the whole open file without waiting; false
// when another process holds one.
bool tryLockFile(QFile &file);
void unlockFile(QFile &file);
// Physical memory the process could still get, in bytes.
std::int64_t availableMemory();
// Zeroed memory for a large table that is read and written at random
// places, on large pages where the system offers them; nullptr when there
// is not enough. Released with releaseTable and the same size.
void *allocateTable(std::size_t bytes);
void releaseTable(void *table, std::size_t bytes);

} // namespace platform

#endif
