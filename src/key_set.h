#ifndef KEY_SET_H
#define KEY_SET_H

#include "large_array.h"
#include "prefetch.h"
#include "sse2.h"

#include <cstddef>
#include <cstdint>
#if defined(_MSC_VER)
#include <intrin.h>
#endif

// A set of well-mixed 64-bit code hashes, kept small so that it stays in
// the cache as long as possible: the high 32 bits of a hash choose its
// bucket and a slot there holds the low 32 bits, so two hashes that agree
// in both are taken for one. That costs a needless redraw about once in four
// billion lookups and never lets a code through twice.
//
// One flat array sized once for the most hashes it will hold, at most 3/4
// full (about 5.3 bytes a hash), in buckets of 16 slots that fill from the
// front: one cache line, searched at once without a branch per slot. A full bucket passes new
// hashes on to the next one. Callers prefetch the buckets of a run of
// hashes before inserting them, so that the cache misses of the run
// overlap instead of coming one after another.
//
// The buckets may be split in two parts by the high bits, each passing full
// buckets on within itself: two threads may then insert at once, each the
// hashes of its own part. Each part holds its share of the hashes at the
// same fullness.
class KeySet
{
public:
    // Room for at most maxSize hashes, the caller's promise. secondPart:
    // the share of the buckets, from 0 to 1, that form a second part; a
    // small set keeps one part, too small to split safely.
    explicit KeySet(std::int64_t maxSize, double secondPart = 0);
    KeySet(const KeySet &) = delete;
    KeySet &operator=(const KeySet &) = delete;

    // Bytes that a set for maxSize hashes takes.
    static std::int64_t bytesFor(std::int64_t maxSize);

    std::size_t parts() const { return m_firstPartBuckets < m_bucketCount ? 2 : 1; }
    std::size_t partOf(std::uint64_t hash) const { return partOfBucket(bucketOf(hash)); }
    // Faults in the memory of one part, in order, before its inserts: met
    // one by one among random inserts, each page fault stalls all the
    // lookups in flight (measured: 100M inserts 0.8 s slower). In slices,
    // from byte begin to byte end of the part, so that a caller can do
    // other things between them.
    std::size_t partBytes(std::size_t part) const;
    void faultIn(std::size_t part, std::size_t begin, std::size_t end);
    // Not while another thread inserts.
    std::int64_t size() const
    {
        return static_cast<std::int64_t>(m_partSizes[0].count + m_partSizes[1].count);
    }

    void prefetch(std::uint64_t hash) const { ::prefetch(bucket(bucketOf(hash))); }

    // Adds hash; false when it was there already.
    bool insert(std::uint64_t hash)
    {
        const Place place = find(hash);
        if (place.held)
            return false;
        *place.slot = tagOf(hash);
        ++m_partSizes[partOfBucket(place.bucket)].count;
        return true;
    }

    // Takes hash out; false when it was not there. Its slot stays taken,
    // so that the hashes passed on beyond its bucket are still found, and
    // counts against the room for maxSize hashes.
    bool remove(std::uint64_t hash)
    {
        const Place place = find(hash);
        if (!place.held)
            return false;
        *place.slot = kRemoved;
        --m_partSizes[partOfBucket(place.bucket)].count;
        return true;
    }

private:
    static constexpr std::uint32_t kEmpty = 0;
    static constexpr std::uint32_t kRemoved = 1;
    static constexpr std::size_t kBucketSlots = 16;

    // The slot that holds the hash's tag, or else the empty one where it
    // would go, and the bucket of that slot.
    struct Place {
        std::uint32_t *slot;
        std::size_t bucket;
        bool held;
    };

    Place find(std::uint64_t hash)
    {
        const std::uint32_t tag = tagOf(hash);
        for (std::size_t index = bucketOf(hash);; index = nextBucket(index)) {
            std::uint32_t *const entries = bucket(index);
            const Masks masks = compare(entries, tag);
            if (masks.matching != 0)
                return Place{entries + lowestBit(masks.matching), index, true};
            if (masks.empty != 0)
                return Place{entries + lowestBit(masks.empty), index, false};
        }
    }

    // One bit a slot: which hold the tag, which are empty.
    struct Masks {
        unsigned matching;
        unsigned empty;
    };

    static Masks compare(const std::uint32_t *entries, std::uint32_t tag)
    {
        Masks masks{0, 0};
#ifdef COUPON_SSE2
        const __m128i wanted = _mm_set1_epi32(static_cast<int>(tag));
        const __m128i empty = _mm_setzero_si128();
        for (std::size_t i = 0; i < kBucketSlots / 4; ++i) {
            const __m128i held = _mm_load_si128(reinterpret_cast<const __m128i *>(entries) + i);
            const auto shift = static_cast<unsigned>(4 * i);
            masks.matching |= static_cast<unsigned>(
                                  _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(held, wanted))))
                              << shift;
            masks.empty |= static_cast<unsigned>(
                               _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(held, empty))))
                           << shift;
        }
#else
        for (std::size_t i = 0; i < kBucketSlots; ++i) {
            masks.matching |= unsigned(entries[i] == tag) << i;
            masks.empty |= unsigned(entries[i] == kEmpty) << i;
        }
#endif
        return masks;
    }

    static unsigned lowestBit(unsigned mask)
    {
#if defined(__GNUC__)
        return static_cast<unsigned>(__builtin_ctz(mask));
#elif defined(_MSC_VER)
        unsigned long index;
        _BitScanForward(&index, mask);
        return static_cast<unsigned>(index);
#else
        unsigned index = 0;
        while (!(mask & 1u)) {
            mask >>= 1;
            ++index;
        }
        return index;
#endif
    }

    // The high 32 bits of the hash, scaled to the number of buckets: for a
    // power of two, the top bits.
    std::size_t bucketOf(std::uint64_t hash) const
    {
        return static_cast<std::size_t>(((hash >> 32) * m_bucketCount) >> 32);
    }
    std::size_t partOfBucket(std::size_t index) const
    {
        return index < m_firstPartBuckets ? 0 : 1;
    }
    std::size_t nextBucket(std::size_t index) const
    {
        const std::size_t next = index + 1;
        if (next == m_firstPartBuckets)
            return 0;
        return next == m_bucketCount ? m_firstPartBuckets : next;
    }
    std::uint32_t *bucket(std::size_t index)
    {
        return &m_slots[index * kBucketSlots];
    }
    const std::uint32_t *bucket(std::size_t index) const
    {
        return &m_slots[index * kBucketSlots];
    }
    static std::uint32_t tagOf(std::uint64_t hash)
    {
        const auto tag = static_cast<std::uint32_t>(hash);
        return tag <= kRemoved ? kRemoved + 1 : tag;
    }

    // Each in a cache line of its own, so that two threads inserting do not
    // pass the line back and forth.
    struct alignas(64) PartSize {
        std::size_t count = 0;
    };

    LargeArray<std::uint32_t> m_slots; // page aligned, so every bucket is one cache line
    std::size_t m_bucketCount;         // at most 2^32
    std::size_t m_firstPartBuckets;    // all of them when there is one part
    PartSize m_partSizes[2];
};

#endif
