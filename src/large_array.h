// Zeroed arrays on memory from the system, for large buffers and tables.
#ifndef LARGE_ARRAY_H
#define LARGE_ARRAY_H

#include "platform.h"

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

// A zeroed array of plain values in memory from platform::allocateLarge:
// for buffers and tables big enough that page faults would show. Under
// AddressSanitizer it comes from the allocator instead, whose bounds the
// sanitizer watches.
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
#ifdef __SANITIZE_ADDRESS__
        m_data = static_cast<T *>(std::calloc(size, sizeof(T)));
#else
        m_data = static_cast<T *>(platform::allocateLarge(size * sizeof(T)));
#endif
        if (!m_data)
            throw std::bad_alloc();
        m_size = size;
    }
    ~LargeArray()
    {
#ifdef __SANITIZE_ADDRESS__
        std::free(m_data);
#else
        platform::releaseLarge(m_data, m_size * sizeof(T));
#endif
    }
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

    T *data()
    {
        return m_data;
    }
    const T *data() const
    {
        return m_data;
    }
    std::size_t size() const
    {
        return m_size;
    }
    T &operator[](std::size_t i)
    {
        return m_data[i];
    }
    const T &operator[](std::size_t i) const
    {
        return m_data[i];
    }

private:
    T *m_data = nullptr;
    std::size_t m_size = 0;
};

#endif
