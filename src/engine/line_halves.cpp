// The permuted symbols of the file's lines, read as FF1's halves.
#include "line_halves.h"

#include "line_scanner.h"
#include "simd.h"

#include <cstring>

namespace
{

// A pair of bytes that are not both symbols.
constexpr std::uint16_t kBadPair = 0x8000;
// Lines of the file up to this long are read straight from its text.
constexpr std::int64_t kLongestTextLine = 64;

} // namespace

LineHalves::LineHalves(const CodeShape &shape, int permutedSymbols)
    : m_shape(shape), m_permutedSymbols(permutedSymbols)
{
    // Pairs of symbols by their two bytes, and the powers of radix^2;
    // a pair's value keeps clear of the top bit up to radix 181.
    const std::uint64_t radix = std::uint64_t(m_shape.alphabet().size());
    if (radix <= 181) {
        m_pairs.assign(1 << 16, kBadPair);
        for (int first = 0; first < 256; ++first) {
            const int high = m_shape.symbolIndex(char(first));
            for (int second = 0; second < 256 && high >= 0; ++second) {
                const int low = m_shape.symbolIndex(char(second));
                if (low >= 0)
                    m_pairs[first << 8 | second] = std::uint16_t(high * int(radix) + low);
            }
        }
        m_pairPowers.assign(std::size_t(m_permutedSymbols / 2 + 1), 1);
        for (std::size_t i = 1; i < m_pairPowers.size(); ++i)
            m_pairPowers[i] = m_pairPowers[i - 1] * radix * radix;
    }
    m_readsText =
        m_shape.groupCount() == 1 && m_shape.lineLength() <= kLongestTextLine && !m_pairs.empty();
    setUpVector();
}

std::size_t LineHalves::read(const char *text, std::size_t size, Ff1::Halves *out) const
{
    if (!m_vectorLines)
        return readLines(text, size, out);
    // The runs' constants held in registers: as many as the alphabet has.
    switch (m_vector.runs) {
    case 1:
        return readLinesVector<1>(text, size, out);
    case 2:
        return readLinesVector<2>(text, size, out);
    case 3:
        return readLinesVector<3>(text, size, out);
    case 4:
        return readLinesVector<4>(text, size, out);
    case 5:
        return readLinesVector<5>(text, size, out);
    default:
        return readLinesVector<kVectorRuns>(text, size, out);
    }
}

bool LineHalves::halves(std::string_view line, Ff1::Halves &x) const
{
    if (static_cast<std::int64_t>(line.size()) != m_shape.lineLength())
        return false;
    const std::uint64_t radix = std::uint64_t(m_shape.alphabet().size());
    const int first = m_permutedSymbols / 2;
    if (m_shape.groupCount() > 1 || m_pairs.empty()) {
        // The permuted symbols, dashes skipped, one at a time.
        if (!m_shape.matches(line))
            return false;
        // Dashes are told by their place: an alphabet may hold '-' too.
        x = {0, 0};
        int read = 0;
        for (std::size_t i = 0; i < line.size() && read < m_permutedSymbols; ++i) {
            if (m_shape.isDashPlace(std::int64_t(i)))
                continue;
            std::uint64_t &half = read < first ? x.a : x.b;
            half = half * radix + std::uint64_t(m_shape.symbolIndex(line[i]));
            ++read;
        }
        return true;
    }
    // One group: checked and read in one pass, with no branch a symbol, two
    // symbols at a time from a table of pairs (a pair with a symbol not of
    // the alphabet has its top bit set). Each pair times its place's power:
    // products that do not wait on each other, as a running value would.
    const unsigned char *const symbols = reinterpret_cast<const unsigned char *>(line.data());
    unsigned flags = 0;
    const auto half = [&](const unsigned char *digits, int count) {
        std::uint64_t value = 0;
        if (count % 2) {
            const int index = m_shape.symbolIndex(char(*digits++));
            flags |= index < 0 ? kBadPair : 0;
            value = std::uint64_t(index) * m_pairPowers[count / 2];
        }
        for (int pair = count / 2; pair-- > 0; digits += 2) {
            const unsigned both = m_pairs[digits[0] << 8 | digits[1]];
            flags |= both;
            value += std::uint64_t(both) * m_pairPowers[pair];
        }
        return value;
    };
    x = {half(symbols, first), half(symbols + first, m_permutedSymbols - first)};
    int indices = 0;
    for (std::size_t i = std::size_t(m_permutedSymbols); i < line.size(); ++i)
        indices |= m_shape.symbolIndex(char(symbols[i]));
    return !(flags & kBadPair) && indices >= 0;
}

void LineHalves::setUpVector()
{
    const QByteArray &alphabet = m_shape.alphabet();
    const int length = int(m_shape.lineLength());
    if (!m_readsText || length != m_permutedSymbols || length > 16 ||
        m_permutedSymbols - m_permutedSymbols / 2 > 8 || alphabet.size() > 40)
        return;
    // The alphabet as a few runs of consecutive bytes below 128.
    int runs = 0;
    for (int i = 0; i < alphabet.size(); ++i) {
        const char c = alphabet[i];
        if (c < 0)
            return;
        if (i > 0 && c == alphabet[i - 1] + 1) {
            m_vector.last[runs - 1] = c;
            continue;
        }
        if (runs == kVectorRuns)
            return;
        m_vector.first[runs] = m_vector.last[runs] = c;
        m_vector.value[runs] = char(i);
        ++runs;
    }
    m_vector.runs = runs;
    // Each half's symbols at the end of its eight bytes, zeros before them.
    const int first = m_permutedSymbols / 2;
    std::memset(m_vector.places, 0x80, sizeof m_vector.places);
    for (int i = 0; i < first; ++i)
        m_vector.places[8 - first + i] = static_cast<unsigned char>(i);
    for (int i = first; i < length; ++i)
        m_vector.places[16 - (length - first) + (i - first)] = static_cast<unsigned char>(i);
    const std::uint32_t radix = std::uint32_t(alphabet.size());
    m_vector.radixSquare = radix * radix;
    m_vector.radixFourth = radix * radix * radix * radix;
    __builtin_cpu_init();
    m_vectorLines = __builtin_cpu_supports("sse4.1");
}

std::size_t LineHalves::readLines(const char *text, std::size_t size, Ff1::Halves *out) const
{
    const std::size_t length = std::size_t(m_shape.lineLength());
    std::size_t codes = 0;
    for (const char *next = text; next < text + size;)
        codes += halves(nextLine(next, text + size, length), out[codes]) ? 1 : 0;
    return codes;
}

template <int Runs>
__attribute__((target("ssse3,sse4.1"))) std::size_t
LineHalves::readLinesVector(const char *text, std::size_t size, Ff1::Halves *out) const
{
    const std::size_t length = std::size_t(m_shape.lineLength());
    __m128i first[Runs], last[Runs], shift[Runs];
    for (int r = 0; r < Runs; ++r) {
        first[r] = _mm_set1_epi8(m_vector.first[r]);
        last[r] = _mm_set1_epi8(m_vector.last[r]);
        shift[r] = _mm_set1_epi8(char(m_vector.value[r] - m_vector.first[r]));
    }
    const __m128i places = _mm_load_si128(reinterpret_cast<const __m128i *>(m_vector.places));
    const int radix = m_shape.alphabet().size();
    const __m128i pairWeights = _mm_set1_epi16(short(radix | 1 << 8));
    const __m128i fourWeights = _mm_set1_epi32(int(m_vector.radixSquare | 1u << 16));
    const unsigned symbols = (1u << length) - 1;
    const std::uint64_t radixFourth = m_vector.radixFourth;
    std::size_t codes = 0;
    for (const char *next = text; next < text + size;) {
        const std::string_view line = nextLine(next, text + size, length);
        if (line.size() != length)
            continue;
        // Sixteen bytes are readable at a line's start. Each byte's value in
        // the alphabet, from the one run it falls in, and whether it falls in
        // any.
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line.data()));
        __m128i inAny = _mm_setzero_si128();
        __m128i values = bytes;
        for (int r = 0; r < Runs; ++r) {
            const __m128i in = _mm_andnot_si128(
                _mm_or_si128(_mm_cmplt_epi8(bytes, first[r]), _mm_cmpgt_epi8(bytes, last[r])),
                _mm_set1_epi8(-1));
            inAny = _mm_or_si128(inAny, in);
            values = _mm_add_epi8(values, _mm_and_si128(in, shift[r]));
        }
        if ((unsigned(_mm_movemask_epi8(inAny)) & symbols) != symbols)
            continue;
        // Each half's symbols at the end of its eight bytes, joined in
        // pairs, then fours, then eights: digit * radix + digit, and so on.
        const __m128i placed = _mm_shuffle_epi8(values, places);
        const __m128i fours = _mm_madd_epi16(_mm_maddubs_epi16(placed, pairWeights), fourWeights);
        const std::uint64_t low = std::uint64_t(_mm_cvtsi128_si64(fours));
        const std::uint64_t high = std::uint64_t(_mm_extract_epi64(fours, 1));
        out[codes++] = {(low & 0xFFFFFFFF) * radixFourth + (low >> 32),
                        (high & 0xFFFFFFFF) * radixFourth + (high >> 32)};
    }
    return codes;
}
