#ifndef KEY_SET_H
#define KEY_SET_H

#include <cstddef>
#include <cstdint>

// A set of 64-bit code keys: one flat array, linear probing, at most 3/4
// full. Built for many inserts of keys at random places: callers prefetch
// the slots of a run of keys before inserting them, so that the cache
// misses of the run overlap instead of coming one after another.
class KeySet
{
public:
    KeySet();

    // Bytes that a set reserved for size keys takes.
    static std::int64_t bytesFor(std::int64_t size);

    void reserve(std::int64_t size);
    std::int64_t size() const { return static_cast<std::int64_t>(m_size); }

    void prefetch(std::uint64_t key) const
    {
#if defined(__GNUC__)
        __builtin_prefetch(&m_slots[slotOf(key)]);
#else
        (void)key;
#endif
    }

    // Adds key; false when it was there already.
    bool insert(std::uint64_t key)
    {
        if (key == kEmpty) {
            const bool added = !m_hasEmptyKey;
            m_hasEmptyKey = true;
            m_size += added ? 1 : 0;
            return added;
        }
        for (std::size_t slot = slotOf(key);; slot = (slot + 1) & m_mask) {
            const std::uint64_t held = m_slots[slot];
            if (held == key)
                return false;
            if (held == kEmpty) {
                m_slots[slot] = key;
                if (++m_size > m_growAt)
                    grow();
                return true;
            }
        }
    }

private:
    static constexpr std::uint64_t kEmpty = 0;
    struct Table {
        Table() = default;
        explicit Table(std::size_t capacity);
        ~Table();
        Table(Table &&other) noexcept;
        Table &operator=(Table &&other) noexcept;
        std::uint64_t *data = nullptr;
        std::size_t capacity = 0;
    };

    std::size_t slotOf(std::uint64_t key) const
    {
        // Fibonacci hashing: the multiply spreads keys that differ only in
        // their low symbols, such as codes counted up in a file.
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> m_shift);
    }
    void allocate(int bits);
    void grow();

    Table m_table;
    std::uint64_t *m_slots = nullptr;
    std::size_t m_mask = 0;
    int m_bits = 0;
    int m_shift = 64;
    std::size_t m_size = 0;
    std::size_t m_growAt = 0;
    bool m_hasEmptyKey = false;
};

#endif
