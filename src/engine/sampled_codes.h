// A uniform sample of the free codes of a space too small for FF1.
#ifndef SAMPLED_CODES_H
#define SAMPLED_CODES_H

#include "code_shape.h"
#include "code_source.h"
#include "index_bitmap.h"
#include "large_array.h"
#include "line_scanner.h"

class RandomSource;

// Shapes with fewer codes than FF1 allows (a million) are small enough for
// an exact method: a bitmap of the whole space marks the file's codes, and
// the batch is a uniform sample of the others, in random order.
class SampledCodes final : public CodeSource
{
public:
    // Memory the batch takes for count codes, before anything is allocated.
    static std::int64_t memoryNeeded(const CodeShape &shape, std::int64_t count);

    SampledCodes(const CodeShape &shape, RandomSource &random);

    void addExistingText(const char *bytes, std::size_t size) override;
    void endOfExisting() override;
    std::int64_t freeCodes() const override;
    void start(std::int64_t count) override;
    void beginCode() override { m_key = m_keys[m_next++]; }
    // The code goes out in one piece: a code of under a million of its
    // shape is a few bytes.
    void fillCode(char *out, std::size_t) override { m_shape.writeCode(m_key, out); }

private:
    CodeShape m_shape;
    RandomSource &m_random;
    IndexBitmap m_bitmap; // over the whole space
    LineScanner m_scanner;
    LargeArray<std::uint64_t> m_keys; // the sample, in the order written
    std::size_t m_next = 0;
    std::uint64_t m_key = 0;
};

#endif
