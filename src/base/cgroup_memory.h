// What Linux's memory cgroups still allow the process, cache that can be reclaimed counted free.
#ifndef CGROUP_MEMORY_H
#define CGROUP_MEMORY_H

#include <QString>

#include <cstdint>

// The least room under the memory limit of the process's cgroup and of each
// group above it, v2 or v1: the limit less what the group holds that cannot
// be reclaimed (its usage less its inactive page cache, which the kernel
// gives back before it refuses memory). INT64_MAX when no group is limited.
// root is put before /proc/self/cgroup and /sys/fs/cgroup: empty for the
// system's own.
std::int64_t cgroupMemoryRoom(const QString &root = QString());

#endif
