// Codes without a drawn symbol: empty, or dashes only.
#ifndef FIXED_CODES_H
#define FIXED_CODES_H

#include "code_source.h"

#include <cstring>
#include <limits>

// All such codes of a shape are alike, so the file has nothing to say about
// them and there is no end to them.
class FixedCodes final : public CodeSource
{
public:
    explicit FixedCodes(std::size_t length) : CodeSource(length) {}

    void addExistingText(const char *, std::size_t) override {}
    void endOfExisting() override {}
    std::int64_t freeCodes() const override { return std::numeric_limits<std::int64_t>::max(); }
    void start(std::int64_t) override {}
    void beginCode() override {}
    void fillCode(char *out, std::size_t bytes) override { std::memset(out, '-', bytes); }
};

#endif
