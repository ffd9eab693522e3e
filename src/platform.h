#ifndef PLATFORM_H
#define PLATFORM_H

#include <cstdint>

class QFile;

// The few operating-system calls that Qt does not offer.
namespace platform {

// Forces the file's written data onto the disk.
bool syncFile(QFile &file);
// Takes an exclusive lock on the whole open file without waiting; false
// when another process holds one.
bool tryLockFile(QFile &file);
void unlockFile(QFile &file);
// Physical memory the process could still get, in bytes.
std::int64_t availableMemory();

} // namespace platform

#endif
