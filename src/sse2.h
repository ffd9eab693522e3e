#ifndef SSE2_H
#define SSE2_H

// Where the processor is sure to have SSE2 (every x86-64 one), COUPON_SSE2
// is set and its intrinsics are at hand; elsewhere a plain loop does the work.
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define COUPON_SSE2 1
#endif

#endif
