// Indices marked a bit each, and how many are marked.
#ifndef INDEX_BITMAP_H
#define INDEX_BITMAP_H

#include "large_array.h"

#include <cstdint>

// A bit for each index below a bound, in memory from the system whose
// pages cost nothing until an index on them is marked.
class IndexBitmap
{
public:
    // The bytes a bitmap of bits indices takes.
    static std::int64_t bytesFor(std::uint64_t bits) { return std::int64_t((bits + 63) / 64 * 8); }

    IndexBitmap() = default;
    explicit IndexBitmap(std::uint64_t bits) : m_words((bits + 63) / 64) {}

    bool allocated() const { return m_words.size() != 0; }
    bool marked(std::uint64_t index) const { return m_words[index / 64] >> (index % 64) & 1; }
    void mark(std::uint64_t index)
    {
        std::uint64_t &word = m_words[index / 64];
        const std::uint64_t bit = std::uint64_t(1) << (index % 64);
        m_marked += (word & bit) ? 0 : 1;
        word |= bit;
    }
    // Distinct indices marked.
    std::uint64_t markedCount() const { return m_marked; }

private:
    LargeArray<std::uint64_t> m_words;
    std::uint64_t m_marked = 0;
};

#endif
