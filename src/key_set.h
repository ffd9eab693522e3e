#ifndef KEY_SET_H
#define KEY_SET_H

#include "large_array.h"

#include <cstddef>
#include <cstdint>
#if defined(_MSC_VER)
#include <xmmintrin.h>
#endif

// A set of well-mixed 64-bit code hashes, kept small so that it stays in
// the cache as long as possible: the top bits of a hash choose its slot and
// the slot holds the low 32 bits, so two hashes that agree in both are
// taken for one. That costs a needless redraw about once in four billion
// lookups and never lets a code through twice.
//
// One flat array sized once for the most hashes it will hold, linear
// probing, at most 3/4 full. Callers prefetch the
// slots of a run of hashes before inserting them, so that the cache misses
// of the run overlap instead of coming one after another.
class KeySet
{
public:
    // Room for at most maxSize hashes, the caller's promise.
    explicit KeySet(std::int64_t maxSize);
    KeySet(const KeySet &) = delete;
    KeySet &operator=(const KeySet &) = delete;

    // Bytes that a set for maxSize hashes takes.
    static std::int64_t bytesFor(std::int64_t maxSize);

    std::int64_t size() const { return static_cast<std::int64_t>(m_size); }

    void prefetch(std::uint64_t hash) const
    {
#if defined(__GNUC__)
        __builtin_prefetch(&m_slots[slotOf(hash)]);
#elif defined(_MSC_VER)
        _mm_prefetch(reinterpret_cast<const char *>(&m_slots[slotOf(hash)]), _MM_HINT_T0);
#else
        (void)hash;
#endif
    }

    // Adds hash; false when it was there already.
    bool insert(std::uint64_t hash)
    {
        const std::uint32_t tag = tagOf(hash);
        for (std::size_t slot = slotOf(hash);; slot = (slot + 1) & m_mask) {
            const std::uint32_t held = m_slots[slot];
            if (held == tag)
                return false;
            if (held == kEmpty) {
                m_slots[slot] = tag;
                ++m_size;
                return true;
            }
        }
    }

private:
    static constexpr std::uint32_t kEmpty = 0;

    std::size_t slotOf(std::uint64_t hash) const
    {
        return static_cast<std::size_t>(hash >> m_shift);
    }
    static std::uint32_t tagOf(std::uint64_t hash)
    {
        const auto tag = static_cast<std::uint32_t>(hash);
        return tag == kEmpty ? 1 : tag;
    }

    LargeArray<std::uint32_t> m_slots;
    std::size_t m_mask;
    int m_shift;
    std::size_t m_size = 0;
};

#endif
