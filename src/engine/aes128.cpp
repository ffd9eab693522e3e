// AES-128 with the AES-NI and VAES instructions, or libgcrypt, chosen when first used.
#include "aes128.h"

#include "simd.h"

#include <gcrypt.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace
{

// The processor's features, asked once: the program itself is built for
// plain x86-64, so every AES function carries its own target.
struct Features {
    bool aes = false;
    bool avx2 = false;
    bool vaes256 = false;
    bool vaes = false;
    Features()
    {
        __builtin_cpu_init();
        aes = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
        avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        // The compiler's checks of avx2 and avx512f also ask whether the
        // system saves the wide registers.
        vaes256 = aes && __builtin_cpu_supports("vaes") && __builtin_cpu_supports("avx2");
        vaes = aes && __builtin_cpu_supports("vaes") && __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
    }
};

Features &features()
{
    static Features detected;
    return detected;
}

// The cap benchmarks and tests set from outside the process, so that one
// machine measures every path; anything else leaves the processor's best.
Aes128::Instructions environmentCap()
{
    const char *const value = std::getenv("COUPON_INSTRUCTIONS");
    const std::string_view cap = value ? value : "";
    return cap == "library"  ? Aes128::Instructions::Library
           : cap == "aes-ni" ? Aes128::Instructions::AesNi
           : cap == "256"    ? Aes128::Instructions::Vector256
                             : Aes128::Instructions::Vector512;
}

std::atomic<Aes128::Instructions> &fastestAllowed()
{
    static std::atomic<Aes128::Instructions> allowed{environmentCap()};
    return allowed;
}

// libgcrypt wants to be set up once before any other call.
bool libraryReady()
{
    static const bool ready = [] {
        if (!gcry_check_version(GCRYPT_VERSION))
            return false;
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    return ready;
}

template <int Rcon> __attribute__((target("aes,sse4.1"))) __m128i expandStep(__m128i key)
{
    __m128i assist = _mm_aeskeygenassist_si128(key, Rcon);
    assist = _mm_shuffle_epi32(assist, _MM_SHUFFLE(3, 3, 3, 3));
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    return _mm_xor_si128(key, assist);
}

__attribute__((target("aes,sse4.1"))) void expandKey(const std::uint8_t *key,
                                                     std::uint8_t (*roundKeys)[16])
{
    __m128i k[11];
    k[0] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(key));
    k[1] = expandStep<0x01>(k[0]);
    k[2] = expandStep<0x02>(k[1]);
    k[3] = expandStep<0x04>(k[2]);
    k[4] = expandStep<0x08>(k[3]);
    k[5] = expandStep<0x10>(k[4]);
    k[6] = expandStep<0x20>(k[5]);
    k[7] = expandStep<0x40>(k[6]);
    k[8] = expandStep<0x80>(k[7]);
    k[9] = expandStep<0x1b>(k[8]);
    k[10] = expandStep<0x36>(k[9]);
    for (int i = 0; i < 11; ++i)
        _mm_store_si128(reinterpret_cast<__m128i *>(roundKeys[i]), k[i]);
}

// Eight blocks in flight hide the latency of each round's instruction.
__attribute__((target("aes,sse4.1"))) void encryptNarrow(const std::uint8_t (*roundKeys)[16],
                                                         const std::uint8_t *in, std::uint8_t *out,
                                                         std::size_t blocks)
{
    __m128i k[11];
    for (int i = 0; i < 11; ++i)
        k[i] = _mm_load_si128(reinterpret_cast<const __m128i *>(roundKeys[i]));
    constexpr std::size_t kGroup = 8;
    std::size_t done = 0;
    for (; done + kGroup <= blocks; done += kGroup) {
        __m128i s[kGroup];
        for (std::size_t j = 0; j < kGroup; ++j)
            s[j] = _mm_xor_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + (done + j) * 16)), k[0]);
        for (int r = 1; r < 10; ++r)
            for (std::size_t j = 0; j < kGroup; ++j)
                s[j] = _mm_aesenc_si128(s[j], k[r]);
        for (std::size_t j = 0; j < kGroup; ++j)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + (done + j) * 16),
                             _mm_aesenclast_si128(s[j], k[10]));
    }
    for (; done < blocks; ++done) {
        __m128i s =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + done * 16)), k[0]);
        for (int r = 1; r < 10; ++r)
            s = _mm_aesenc_si128(s, k[r]);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + done * 16),
                         _mm_aesenclast_si128(s, k[10]));
    }
}

// Two blocks a register, eight registers in flight (processors with the
// vector AES instructions but not the 512-bit registers).
__attribute__((target("aes,sse4.1,vaes,avx2"))) void
encryptDouble(const std::uint8_t (*roundKeys)[16], const std::uint8_t *in, std::uint8_t *out,
              std::size_t blocks)
{
    __m256i k[11];
    for (int i = 0; i < 11; ++i)
        k[i] = _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i *>(roundKeys[i])));
    constexpr std::size_t kGroup = 8; // registers, of two blocks each
    std::size_t done = 0;
    for (; done + 2 * kGroup <= blocks; done += 2 * kGroup) {
        __m256i s[kGroup];
        for (std::size_t j = 0; j < kGroup; ++j)
            s[j] = _mm256_xor_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + (done + 2 * j) * 16)),
                k[0]);
        for (int r = 1; r < 10; ++r)
            for (std::size_t j = 0; j < kGroup; ++j)
                s[j] = _mm256_aesenc_epi128(s[j], k[r]);
        for (std::size_t j = 0; j < kGroup; ++j)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + (done + 2 * j) * 16),
                                _mm256_aesenclast_epi128(s[j], k[10]));
    }
    if (done < blocks)
        encryptNarrow(roundKeys, in + done * 16, out + done * 16, blocks - done);
}

// Four blocks a register, eight registers in flight.
__attribute__((target("aes,sse4.1,vaes,avx512f"))) void
encryptWide(const std::uint8_t (*roundKeys)[16], const std::uint8_t *in, std::uint8_t *out,
            std::size_t blocks)
{
    __m512i k[11];
    for (int i = 0; i < 11; ++i)
        // The masked form: the plain one starts from an undefined register.
        k[i] = _mm512_maskz_broadcast_i32x4(
            0xffff, _mm_load_si128(reinterpret_cast<const __m128i *>(roundKeys[i])));
    constexpr std::size_t kGroup = 8; // registers, of four blocks each
    std::size_t done = 0;
    for (; done + 4 * kGroup <= blocks; done += 4 * kGroup) {
        __m512i s[kGroup];
        for (std::size_t j = 0; j < kGroup; ++j)
            s[j] = _mm512_xor_si512(_mm512_loadu_si512(in + (done + 4 * j) * 16), k[0]);
        for (int r = 1; r < 10; ++r)
            for (std::size_t j = 0; j < kGroup; ++j)
                s[j] = _mm512_aesenc_epi128(s[j], k[r]);
        for (std::size_t j = 0; j < kGroup; ++j)
            _mm512_storeu_si512(out + (done + 4 * j) * 16, _mm512_aesenclast_epi128(s[j], k[10]));
    }
    if (done < blocks)
        encryptNarrow(roundKeys, in + done * 16, out + done * 16, blocks - done);
}

} // namespace

// A handle serves one caller at a time: one for each of a batch's two
// threads, so that neither waits on the other (a single one, shared, cost
// them more time in the system's locks than in AES).
struct Aes128::Library {
    struct Handle {
        gcry_cipher_hd_t handle = nullptr;
        std::mutex mutex;
        ~Handle() { gcry_cipher_close(handle); }
    };
    Handle handles[2];
};

Aes128::Instructions Aes128::fastestInstructions()
{
    const Features &f = features();
    return f.vaes      ? Instructions::Vector512
           : f.vaes256 ? Instructions::Vector256
           : f.aes     ? Instructions::AesNi
                       : Instructions::Library;
}

void Aes128::limitTo(Instructions fastest)
{
    fastestAllowed().store(fastest, std::memory_order_relaxed);
}

Aes128::Instructions Aes128::instructions()
{
    return std::max(fastestInstructions(), fastestAllowed().load(std::memory_order_relaxed));
}

Aes128::Aes128(const Key &key)
{
    if (instructions() != Instructions::Library) {
        expandKey(key.data(), m_roundKeys);
        return;
    }
    m_library = std::make_unique<Library>();
    if (!libraryReady())
        throw std::runtime_error("libgcrypt's AES-128 cannot be used");
    for (Library::Handle &one : m_library->handles) {
        if (gcry_cipher_open(&one.handle, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_ECB, 0) != 0 ||
            gcry_cipher_setkey(one.handle, key.data(), key.size()) != 0)
            throw std::runtime_error("libgcrypt's AES-128 cannot be used");
    }
}

Aes128::~Aes128() = default;

bool Aes128::hasAvx2()
{
    return features().avx2;
}

Aes128::Instructions Aes128::used() const
{
    return m_library ? Instructions::Library : instructions();
}

void Aes128::encrypt(const std::uint8_t *in, std::uint8_t *out, std::size_t blocks) const
{
    if (m_library) {
        // The first handle free, else the first when it is.
        Library::Handle *handle = &m_library->handles[0];
        std::unique_lock<std::mutex> lock(handle->mutex, std::try_to_lock);
        if (!lock.owns_lock()) {
            std::unique_lock<std::mutex> other(m_library->handles[1].mutex, std::try_to_lock);
            if (other.owns_lock()) {
                handle = &m_library->handles[1];
                lock = std::move(other);
            } else {
                lock.lock();
            }
        }
        const std::size_t bytes = blocks * kBlockSize;
        // In place is asked for without an input.
        gcry_cipher_encrypt(handle->handle, out, bytes, in == out ? nullptr : in,
                            in == out ? 0 : bytes);
        return;
    }
    switch (instructions()) {
    case Instructions::Vector512:
        encryptWide(m_roundKeys, in, out, blocks);
        break;
    case Instructions::Vector256:
        encryptDouble(m_roundKeys, in, out, blocks);
        break;
    default:
        encryptNarrow(m_roundKeys, in, out, blocks);
        break;
    }
}
