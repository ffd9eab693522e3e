#include "key_set.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

// At least two buckets, at most as many as the high 32 bits of a hash can
// tell apart.
constexpr std::int64_t kMinBuckets = 2;
constexpr std::int64_t kMaxBuckets = std::int64_t(1) << 32;
constexpr std::int64_t kSlots = 16;
// Each part of a split set has at least this many buckets: its share of the
// hashes then stays within a few percent of the expected, far from filling it.
constexpr double kMinPartBuckets = 16384;
// Faulting in touches one slot in each 4 KB page, the smallest page size.
constexpr std::size_t kTouchStride = 4096 / sizeof(std::uint32_t);

// Buckets for maxSize hashes with the table at most 3/4 full; any number,
// not a power of two, so that the table is no larger than it must be.
std::int64_t bucketsFor(std::int64_t maxSize)
{
    const std::int64_t perBucket = kSlots / 4 * 3;
    const std::int64_t buckets = maxSize / perBucket + (maxSize % perBucket != 0);
    return std::max(buckets, kMinBuckets);
}

} // namespace

KeySet::KeySet(std::int64_t maxSize, double secondPart)
{
    static_assert(kSlots == kBucketSlots, "bucket size");
    const std::int64_t buckets = std::min(bucketsFor(maxSize), kMaxBuckets);
    m_slots = LargeArray<std::uint32_t>(std::size_t(buckets) * kBucketSlots);
    m_bucketCount = std::size_t(buckets);
    const double secondBuckets = std::round(double(buckets) * secondPart);
    const bool split = std::min(secondBuckets, double(buckets) - secondBuckets) >= kMinPartBuckets;
    m_firstPartBuckets = split ? m_bucketCount - std::size_t(secondBuckets) : m_bucketCount;
}

std::size_t KeySet::partBytes(std::size_t part) const
{
    const std::size_t buckets = part == 0 ? m_firstPartBuckets : m_bucketCount - m_firstPartBuckets;
    return buckets * kBucketSlots * sizeof(std::uint32_t);
}

void KeySet::faultIn(std::size_t part, std::size_t begin, std::size_t end)
{
    const std::size_t partStart = part == 0 ? 0 : m_firstPartBuckets * kBucketSlots;
    const std::size_t first = partStart + begin / sizeof(std::uint32_t);
    const std::size_t last = partStart + std::min(end, partBytes(part)) / sizeof(std::uint32_t);
    std::uint32_t *const slots = m_slots.data();
    for (std::size_t i = first; i < last; i += kTouchStride)
        slots[i] = kEmpty;
}

std::int64_t KeySet::bytesFor(std::int64_t maxSize)
{
    const std::int64_t buckets = bucketsFor(maxSize);
    return buckets > kMaxBuckets ? std::numeric_limits<std::int64_t>::max()
                                 : buckets * kSlots * std::int64_t(sizeof(std::uint32_t));
}
