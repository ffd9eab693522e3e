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
// multiply and a shift.
class LineHash
{
public:
    static std::uint64_t of(std::string_view text)
    {
        std::uint64_t hash = text.size() * kMix2;
        while (text.size() >= 8) {
            hash = fold(hash, wordOf(text.data(), 8));
            text.remove_prefix(8);
        }
        if (!text.empty())
            hash = fold(hash, wordOf(text.data(), text.size()));
        hash *= kMix2;
        return hash ^ (hash >> 29);
    }

private:
    static constexpr std::uint64_t kMix1 = 0x9E3779B97F4A7C15u;
    static constexpr std::uint64_t kMix2 = 0xC2B2AE3D27D4EB4Fu;

    // Up to eight bytes as a little-endian word.
    static std::uint64_t wordOf(const char *bytes, std::size_t count)
    {
        std::uint64_t word = 0;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        std::memcpy(&word, bytes, count);
#else
        for (std::size_t i = 0; i < count; ++i)
            word |= std::uint64_t(static_cast<unsigned char>(bytes[i])) << (8 * i);
#endif
        return word;
    }

    static std::uint64_t fold(std::uint64_t hash, std::uint64_t word)
    {
        hash = (hash ^ word) * kMix1;
        return hash ^ (hash >> 32);
    }
};

#endif
