#ifndef PREFETCH_H
#define PREFETCH_H

#if defined(_MSC_VER)
#include <xmmintrin.h>
#endif

// Asks for the cache line at address ahead of its use, so that the waits
// for several lines overlap; a hint only.
inline void prefetch(const void *address)
{
#if defined(__GNUC__)
    __builtin_prefetch(address);
#elif defined(_MSC_VER)
    _mm_prefetch(static_cast<const char *>(address), _MM_HINT_T0);
#else
    (void)address;
#endif
}

#endif
