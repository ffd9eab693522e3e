// The processor's vector instructions.
#ifndef SIMD_H
#define SIMD_H

// The processor's vector instructions. The tool is built for x86-64 with GCC
// or Clang (MinGW-w64 for Windows): SSE2 is always there; the wider sets
// (AES, AVX2, AVX-512) are used only where the processor reports them at run
// time, in functions compiled for them with __attribute__((target)).
#if !(defined(__GNUC__) && defined(__x86_64__))
#error "the engine is written for x86-64 and GCC or Clang"
#endif
#include <immintrin.h>

#endif
