// FF1's rounds four codes a register with AVX2 and FMA, beside AES-NI: compiled for a processor
// without the vector AES instructions, which these rounds must never reach.
#define FF1_AVX2_TARGET "aes,sse4.1,avx2,fma"
#include "ff1_avx2_rounds.h"

std::size_t wideRounds256AesNi(const Ff1WideRounds &rounds, bool decrypt, std::uint64_t bound,
                               Ff1::Halves *values, std::size_t count)
{
    return wideRounds256Of<false>(rounds, decrypt, bound, values, count);
}
