// FF1's rounds four codes a register with AVX2 and FMA, beside the 256-bit vector AES
// instructions.
#define FF1_AVX2_TARGET "aes,sse4.1,avx2,fma,vaes"
#include "ff1_avx2_rounds.h"

std::size_t wideRounds256Vaes(const Ff1WideRounds &rounds, bool decrypt, std::uint64_t bound,
                              Ff1::Halves *values, std::size_t count)
{
    return wideRounds256Of<true>(rounds, decrypt, bound, values, count);
}
