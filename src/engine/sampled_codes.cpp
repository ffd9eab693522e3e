// A uniform sample of the free codes of a small space, in random order.
#include "sampled_codes.h"

#include "random_source.h"
#include "saturating.h"

#include <algorithm>
#include <utility>

std::int64_t SampledCodes::memoryNeeded(const CodeShape &shape, std::int64_t count)
{
    // The bitmap, and the sample of free codes.
    const std::int64_t space = std::int64_t(shape.codeSpace());
    return saturatingAdd(IndexBitmap::bytesFor(std::uint64_t(space)),
                         saturatingMultiply(std::min(count, space), 8));
}

SampledCodes::SampledCodes(const CodeShape &shape, RandomSource &random)
    : CodeSource(std::size_t(shape.lineLength())), m_shape(shape), m_random(random),
      m_bitmap(shape.codeSpace()),
      m_scanner(std::size_t(shape.lineLength()), [this](std::string_view line) {
          if (m_shape.matches(line))
              m_bitmap.mark(m_shape.packedKeyOf(line));
      })
{
}

void SampledCodes::addExistingText(const char *bytes, std::size_t size)
{
    m_scanner.take(bytes, size);
}

void SampledCodes::endOfExisting()
{
    m_scanner.finish();
}

std::int64_t SampledCodes::freeCodes() const
{
    return std::int64_t(m_shape.codeSpace() - m_bitmap.markedCount());
}

void SampledCodes::start(std::int64_t count)
{
    // Selection sampling: each free code, in order, is taken with
    // probability (still wanted) / (free codes left), which gives every
    // subset of count free codes the same chance; a shuffle then makes
    // the order random as well. It takes exactly count codes, since
    // count <= the free codes.
    m_keys = LargeArray<std::uint64_t>(static_cast<std::size_t>(count));
    std::size_t chosen = 0;
    std::uint64_t wanted = static_cast<std::uint64_t>(count);
    std::uint64_t left = m_shape.codeSpace() - m_bitmap.markedCount();
    for (std::uint64_t key = 0; key < m_shape.codeSpace() && wanted > 0; ++key) {
        if (m_bitmap.marked(key))
            continue;
        if (m_random.uniform(left) < wanted) {
            m_keys[chosen++] = key;
            --wanted;
        }
        --left;
    }
    for (std::size_t i = chosen; i > 1; --i)
        std::swap(m_keys[i - 1], m_keys[m_random.uniform(i)]);
}
