#include "unique_codes.h"

#include "code_file.h"
#include "random_source.h"
#include "saturating.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

constexpr std::int64_t kMaxInt = std::numeric_limits<std::int64_t>::max();
// A bitmap over more codes than this would be too large to be worth it.
constexpr std::uint64_t kBitmapMaxSpace = std::uint64_t(1) << 32;
constexpr std::int64_t kProgressEvery = 1 << 16;

std::int64_t capped(std::uint64_t value)
{
    return value > std::uint64_t(kMaxInt) ? kMaxInt : std::int64_t(value);
}

// What absl::flat_hash_set<uint64_t>::reserve(size) allocates: a power of
// two minus one slots, at most 7/8 full, each with a control byte.
std::int64_t hashSetBytes(std::int64_t size)
{
    const std::int64_t lowerBound = saturatingAdd(size, size / 7);
    std::int64_t capacity = 15;
    while (capacity < lowerBound && capacity < kMaxInt / 2)
        capacity = capacity * 2 + 1;
    return saturatingMultiply(capacity, sizeof(std::uint64_t) + 1);
}

} // namespace

UniqueCodes::UniqueCodes(const CodeShape &shape, std::int64_t existingBound, std::int64_t count)
    : m_shape(shape)
{
    const std::int64_t space = shape.isPackable() ? capped(shape.codeSpace()) : kMaxInt;
    const std::int64_t newCodes = std::min(count, space);
    m_fewestWritten = std::min(count, std::max<std::int64_t>(space - existingBound, 0));
    m_useBitmap = shape.isPackable() && shape.codeSpace() <= kBitmapMaxSpace &&
                  saturatingAdd(existingBound, newCodes) > space / 2;
    if (m_useBitmap) {
        // The bitmap, and the sample of free codes before it is shuffled.
        m_memoryNeeded = saturatingAdd((space + 63) / 64 * 8, saturatingMultiply(newCodes, 8));
    } else {
        m_setCapacity = saturatingAdd(existingBound, newCodes);
        m_memoryNeeded = hashSetBytes(m_setCapacity);
    }
}

void UniqueCodes::allocate()
{
    if (m_useBitmap)
        m_bitmap.assign((m_shape.codeSpace() + 63) / 64, 0);
    else
        m_set.reserve(static_cast<std::size_t>(m_setCapacity));
}

void UniqueCodes::addExisting(std::string_view line)
{
    if (!m_shape.matches(line))
        return;
    const std::uint64_t key = m_shape.keyOf(line);
    if (m_useBitmap) {
        std::uint64_t &word = m_bitmap[key / 64];
        const std::uint64_t bit = std::uint64_t(1) << (key % 64);
        m_takenInBitmap += (word & bit) ? 0 : 1;
        word |= bit;
    } else {
        m_set.insert(key);
    }
}

std::int64_t UniqueCodes::freeCodes() const
{
    if (!m_shape.isPackable())
        return kMaxInt;
    const std::uint64_t taken = m_useBitmap ? m_takenInBitmap : m_set.size();
    return capped(m_shape.codeSpace() - taken);
}

std::int64_t UniqueCodes::write(CodeFile &file, RandomSource &random, std::int64_t count,
                                const ProgressCallback &progress)
{
    return m_useBitmap ? writeSampled(file, random, count, progress)
                       : writeDrawn(file, random, count, progress);
}

std::int64_t UniqueCodes::writeDrawn(CodeFile &file, RandomSource &random, std::int64_t count,
                                     const ProgressCallback &progress)
{
    const QByteArray &alphabet = m_shape.alphabet();
    const SymbolDraw draw(static_cast<unsigned>(alphabet.size()));
    const std::uint64_t base = static_cast<std::uint64_t>(alphabet.size());
    const std::size_t length = static_cast<std::size_t>(m_shape.lineLength());
    const std::int64_t groups = m_shape.groupCount();
    const std::int64_t groupLength = m_shape.groupLength();
    const bool packable = m_shape.isPackable();

    std::int64_t written = 0;
    while (written < count) {
        char *out = file.beginLine(length);
        if (!out)
            break;
        char *next = out;
        std::uint64_t key = 0;
        for (std::int64_t group = 0; group < groups; ++group) {
            if (group > 0)
                *next++ = '-';
            for (std::int64_t i = 0; i < groupLength; ++i) {
                const unsigned index = draw(random);
                *next++ = alphabet[index];
                key = key * base + index;
            }
        }
        if (!packable)
            key = m_shape.keyOf(std::string_view(out, length));
        if (!m_set.insert(key).second)
            continue; // taken already: draw again
        file.endLine(length);
        ++written;
        if (written % kProgressEvery == 0 && progress && !progress(written))
            break;
    }
    return written;
}

std::int64_t UniqueCodes::writeSampled(CodeFile &file, RandomSource &random, std::int64_t count,
                                       const ProgressCallback &progress)
{
    const std::vector<std::uint64_t> keys = sampleFreeKeys(random, count);
    const std::size_t length = static_cast<std::size_t>(m_shape.lineLength());
    std::int64_t written = 0;
    for (const std::uint64_t key : keys) {
        char *out = file.beginLine(length);
        if (!out)
            break;
        m_shape.writeCode(key, out);
        file.endLine(length);
        ++written;
        if (written % kProgressEvery == 0 && progress && !progress(written))
            break;
    }
    return written;
}

std::vector<std::uint64_t> UniqueCodes::sampleFreeKeys(RandomSource &random,
                                                       std::int64_t count) const
{
    // Selection sampling: each free code, in order, is taken with
    // probability (still wanted) / (free codes left), which gives every
    // subset of count free codes the same chance; a shuffle then makes
    // the order random as well.
    std::vector<std::uint64_t> keys;
    keys.reserve(static_cast<std::size_t>(count));
    std::uint64_t wanted = static_cast<std::uint64_t>(count);
    std::uint64_t left = m_shape.codeSpace() - m_takenInBitmap;
    for (std::uint64_t key = 0; key < m_shape.codeSpace() && wanted > 0; ++key) {
        if (m_bitmap[key / 64] & (std::uint64_t(1) << (key % 64)))
            continue;
        if (random.uniform(left) < wanted) {
            keys.push_back(key);
            --wanted;
        }
        --left;
    }
    for (std::size_t i = keys.size(); i > 1; --i)
        std::swap(keys[i - 1], keys[random.uniform(i)]);
    return keys;
}
