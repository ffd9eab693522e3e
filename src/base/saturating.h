// Arithmetic on sizes from the user's numbers that saturates instead of overflowing.
#ifndef SATURATING_H
#define SATURATING_H

#include <cstdint>
#include <limits>

// Size arithmetic on user-given numbers that may be far beyond any real
// size: results stick at the int64 bounds instead of wrapping.
inline std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    constexpr auto maxValue = std::numeric_limits<std::int64_t>::max();
    constexpr auto minValue = std::numeric_limits<std::int64_t>::min();
    if (b > 0 && a > maxValue - b)
        return maxValue;
    if (b < 0 && a < minValue - b)
        return minValue;
    return a + b;
}

// For non-negative operands only.
inline std::int64_t saturatingMultiply(std::int64_t a, std::int64_t b)
{
    constexpr auto maxValue = std::numeric_limits<std::int64_t>::max();
    if (a == 0 || b == 0)
        return 0;
    if (a > maxValue / b)
        return maxValue;
    return a * b;
}

#endif
