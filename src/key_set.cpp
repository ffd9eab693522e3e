#include "key_set.h"

#include "platform.h"

#include <limits>
#include <new>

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
{
    const int bits = bitsFor(maxSize);
    m_capacity = std::size_t(1) << bits;
    m_mask = m_capacity - 1;
    m_shift = 64 - bits;
    m_slots =
        static_cast<std::uint32_t *>(platform::allocateTable(m_capacity * sizeof(std::uint32_t)));
    if (!m_slots)
        throw std::bad_alloc();
}

KeySet::~KeySet()
{
    platform::releaseTable(m_slots, m_capacity * sizeof(std::uint32_t));
}

std::int64_t KeySet::bytesFor(std::int64_t maxSize)
{
    const int bits = bitsFor(maxSize);
    return bits >= kMaxBits ? std::numeric_limits<std::int64_t>::max()
                            : (std::int64_t(1) << bits) * std::int64_t(sizeof(std::uint32_t));
}
