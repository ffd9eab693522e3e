#include "key_set.h"

#include "platform.h"

#include <new>
#include <utility>

namespace {

constexpr int kMinBits = 4;

int bitsFor(std::int64_t size)
{
    int bits = kMinBits;
    // Room for size keys with the table at most 3/4 full.
    while (bits < 62 && (std::int64_t(1) << bits) / 4 * 3 < size)
        ++bits;
    return bits;
}

} // namespace

KeySet::KeySet()
{
    allocate(kMinBits);
}

std::int64_t KeySet::bytesFor(std::int64_t size)
{
    const int bits = bitsFor(size);
    return bits >= 59 ? INT64_MAX : (std::int64_t(1) << bits) * 8;
}

void KeySet::reserve(std::int64_t size)
{
    const int bits = bitsFor(size);
    if (bits > m_bits)
        allocate(bits);
}

KeySet::Table::Table(std::size_t size) : capacity(size)
{
    data = static_cast<std::uint64_t *>(platform::allocateTable(size * sizeof(std::uint64_t)));
    if (!data)
        throw std::bad_alloc();
}

KeySet::Table::~Table()
{
    platform::releaseTable(data, capacity * sizeof(std::uint64_t));
}

KeySet::Table::Table(Table &&other) noexcept
    : data(std::exchange(other.data, nullptr)), capacity(std::exchange(other.capacity, 0))
{
}

KeySet::Table &KeySet::Table::operator=(Table &&other) noexcept
{
    std::swap(data, other.data);
    std::swap(capacity, other.capacity);
    return *this;
}

void KeySet::allocate(int bits)
{
    Table old = std::exchange(m_table, Table(std::size_t(1) << bits));
    m_slots = m_table.data;
    m_bits = bits;
    m_shift = 64 - bits;
    m_mask = m_table.capacity - 1;
    m_growAt = m_table.capacity / 4 * 3;
    m_size = m_hasEmptyKey ? 1 : 0;
    for (std::size_t i = 0; i < old.capacity; ++i) {
        if (old.data[i] != kEmpty)
            insert(old.data[i]);
    }
}

void KeySet::grow()
{
    allocate(m_bits + 1);
}
