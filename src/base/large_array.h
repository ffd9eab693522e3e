// Zeroed arrays on memory from the system, for large buffers and tables.
#ifndef LARGE_ARRAY_H
#define LARGE_ARRAY_H

#include "platform.h"

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

// Zeroed memory for LargeArray: the system's, or under AddressSanitizer the
// allocator's, whose bounds the sanitizer watches.
inline void *obtainArrayMemory(std::size_t bytes)
{
#ifdef __SANITIZE_ADDRESS__
    return std::calloc(bytes, 1);
#else
    return platform::allocateLarge(bytes);
#endif
}

inline void releaseArrayMemory(void *memory, std::size_t bytes)
{
#ifdef __SANITIZE_ADDRESS__
    (void)bytes;
    std::free(memory);
#else
    platform::releaseLarge(memory, bytes);
#endif
}

// A zeroed array of plain values in memory from obtainArrayMemory: for buffers and
// tables big enough that page faults would show.
template <typename T> class LargeArray
{
    static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value,
                  "zeroed memory must be a valid T");

public:
    LargeArray() = default;
    explicit LargeArray(std::size_t size)
    {
        if (size == 0)
            return;
        if (size > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_alloc();
        m_data = static_cast<T *>(obtainArrayMemory(size * sizeof(T)));
        if (!m_data)
            throw std::bad_alloc();
        m_size = size;
    }
    ~LargeArray() { releaseArrayMemory(m_data, m_size * sizeof(T)); }
    LargeArray(LargeArray &&other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
    {
    }
    LargeArray &operator=(LargeArray &&other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        return *this;
    }

    T *data() { return m_data; }
    const T *data() const { return m_data; }
    std::size_t size() const { return m_size; }
    T &operator[](std::size_t i) { return m_data[i]; }
    const T &operator[](std::size_t i) const { return m_data[i]; }

private:
    T *m_data = nullptr;
    std::size_t m_size = 0;
};

#endif
