#ifndef LINE_HASH_H
#define LINE_HASH_H

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// A 64-bit hash of a code's text, for telling codes apart without packing
// them; two codes that hash alike only cost a redraw. The text is taken
// eight bytes at a time as a little-endian word, each folded in by a
// multiply and a shift. LineHash builds it byte by byte while a code is
// drawn, with no second pass over the text; LineHash::of takes a whole text.
class LineHash
{
public:
    explicit LineHash(std::size_t length) : m_hash(length * kMix2) {}

    void add(unsigned char byte)
    {
        m_word |= std::uint64_t(byte) << (8 * m_filled);
        if (++m_filled == 8)
            fold();
    }

    // Two bytes, the first one lower, as they stand in memory.
    void addPair(unsigned char first, unsigned char second)
    {
        if (m_filled < 7) {
            m_word |= (std::uint64_t(first) | std::uint64_t(second) << 8) << (8 * m_filled);
            m_filled += 2;
            if (m_filled == 8)
                fold();
        } else {
            add(first);
            add(second);
        }
    }

    std::uint64_t finish()
    {
        if (m_filled > 0)
            fold();
        const std::uint64_t hash = m_hash * kMix2;
        return hash ^ (hash >> 29);
    }

    static std::uint64_t of(std::string_view text)
    {
        LineHash hash(text.size());
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        std::size_t whole = text.size() / 8 * 8;
        for (std::size_t i = 0; i < whole; i += 8) {
            std::memcpy(&hash.m_word, text.data() + i, 8);
            hash.fold();
        }
        text.remove_prefix(whole);
#endif
        for (char c : text)
            hash.add(static_cast<unsigned char>(c));
        return hash.finish();
    }

private:
    static constexpr std::uint64_t kMix1 = 0x9E3779B97F4A7C15u;
    static constexpr std::uint64_t kMix2 = 0xC2B2AE3D27D4EB4Fu;

    void fold()
    {
        m_hash = (m_hash ^ m_word) * kMix1;
        m_hash ^= m_hash >> 32;
        m_word = 0;
        m_filled = 0;
    }

    std::uint64_t m_hash;
    std::uint64_t m_word = 0;
    unsigned m_filled = 0;
};

#endif
