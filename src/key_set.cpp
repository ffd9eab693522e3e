#include "key_set.h"

#include <limits>

namespace
{

constexpr int kBucketBits = 4; // 16 slots
// At least two buckets: a bucket is found by shifting a hash right by
// 64 - (bits of the bucket count), which must stay below 64.
constexpr int kMinBits = kBucketBits + 1;
constexpr int kMaxBits = 60;

// Bits of the number of slots.
int bitsFor(std::int64_t maxSize)
{
    int bits = kMinBits;
    // Room for maxSize hashes with the table at most 3/4 full.
    while (bits < kMaxBits && (std::int64_t(1) << bits) / 4 * 3 < maxSize)
        ++bits;
    return bits;
}

} // namespace

KeySet::KeySet(std::int64_t maxSize)
{
    static_assert(std::size_t(1) << kBucketBits == kBucketSlots, "bucket size");
    const int bucketBits = bitsFor(maxSize) - kBucketBits;
    m_slots = LargeArray<std::uint32_t>(std::size_t(1) << (bucketBits + kBucketBits));
    m_bucketMask = (std::size_t(1) << bucketBits) - 1;
    m_shift = 64 - bucketBits;
}

std::int64_t KeySet::bytesFor(std::int64_t maxSize)
{
    const int bits = bitsFor(maxSize);
    return bits >= kMaxBits ? std::numeric_limits<std::int64_t>::max()
                            : (std::int64_t(1) << bits) * std::int64_t(sizeof(std::uint32_t));
}
