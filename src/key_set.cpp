#include "key_set.h"

#include <limits>

namespace
{

constexpr int kMinBits = 4;
constexpr int kMaxBits = 60;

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
    : m_slots(std::size_t(1) << bitsFor(maxSize)), m_mask(m_slots.size() - 1),
      m_shift(64 - bitsFor(maxSize))
{
}

std::int64_t KeySet::bytesFor(std::int64_t maxSize)
{
    const int bits = bitsFor(maxSize);
    return bits >= kMaxBits ? std::numeric_limits<std::int64_t>::max()
                            : (std::int64_t(1) << bits) * std::int64_t(sizeof(std::uint32_t));
}
