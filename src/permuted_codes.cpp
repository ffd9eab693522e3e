// A batch's codes as the images of 0, 1, 2, ... under FF1, and the file's codes mapped back.
#include "permuted_codes.h"

#include "line_end.h"
#include "random_source.h"
#include "simd.h"
#include "symbol_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{

// A pair of bytes that are not both symbols.
constexpr std::uint16_t kBadPair = 0x8000;
// Lines of the file up to this long are kept whole for either thread to read.
constexpr std::int64_t kLongestRawLine = 64;

// The symbols of value as count digits, most significant first. With the
// radix known when compiled, two digits are taken at a time from a table
// of pairs, and the divisions become multiplications, 32-bit ones once the
// value fits.
template <unsigned Radix> class DigitWriter
{
public:
    DigitWriter(const QByteArray &alphabet) : m_alphabet(alphabet.constData())
    {
        for (unsigned i = 0; i < Radix * Radix; ++i) {
            m_pairs[i][0] = m_alphabet[i / Radix];
            m_pairs[i][1] = m_alphabet[i % Radix];
        }
    }

    void put(std::uint64_t value, int count, char *out) const
    {
        constexpr unsigned kPair = Radix * Radix;
        int i = count;
        for (; i >= 2 && value > 0xffffffffu; i -= 2) {
            const std::uint64_t rest = value / kPair;
            std::memcpy(out + i - 2, m_pairs[value - rest * kPair], 2);
            value = rest;
        }
        std::uint32_t small = static_cast<std::uint32_t>(value);
        for (; i >= 2; i -= 2) {
            const std::uint32_t rest = small / kPair;
            std::memcpy(out + i - 2, m_pairs[small - rest * kPair], 2);
            small = rest;
        }
        if (i == 1)
            out[0] = m_alphabet[small];
    }

    // The eight symbols of value (below Radix^8), most significant first,
    // as the bytes of a word in memory order: two divisions by constants
    // and four pairs, with no loop.
    std::uint64_t eight(std::uint64_t value) const
    {
        constexpr std::uint32_t kPair = Radix * Radix;
        constexpr std::uint64_t kFour = std::uint64_t(kPair) * kPair;
        const std::uint32_t high = static_cast<std::uint32_t>(value / kFour);
        const std::uint32_t low = static_cast<std::uint32_t>(value - high * kFour);
        return std::uint64_t(pair(high / kPair)) | std::uint64_t(pair(high % kPair)) << 16 |
               std::uint64_t(pair(low / kPair)) << 32 | std::uint64_t(pair(low % kPair)) << 48;
    }

private:
    std::uint16_t pair(std::uint32_t index) const
    {
        std::uint16_t both;
        std::memcpy(&both, m_pairs[index], 2);
        return both;
    }

    const char *m_alphabet;
    char m_pairs[Radix * Radix][2];
};

// Any other alphabet: a digit at a time.
template <> class DigitWriter<0>
{
public:
    DigitWriter(const QByteArray &alphabet)
        : m_alphabet(alphabet.constData()), m_radix(std::uint64_t(alphabet.size()))
    {
    }
    void put(std::uint64_t value, int count, char *out) const
    {
        for (int i = count; i-- > 0;) {
            out[i] = m_alphabet[value % m_radix];
            value /= m_radix;
        }
    }

private:
    const char *m_alphabet;
    std::uint64_t m_radix;
};

// The next line of text (which ends just after a line end) from next on,
// without its line end, and next moved past it. A line of length bytes is
// known by the LF or CR LF after it, with no search: a line end before
// that one would begin a line shorter than a code, and the line taken
// would hold it, which no code does.
inline std::string_view nextLine(const char *&next, const char *end, std::size_t length)
{
    const std::size_t left = std::size_t(end - next);
    const char *const start = next;
    if (left > length && next[length] == '\n') {
        next += length + 1;
        return std::string_view(start, length);
    }
    if (left > length + 1 && next[length] == '\r' && next[length + 1] == '\n') {
        next += length + 2;
        return std::string_view(start, length);
    }
    const char *const lineEnd = static_cast<const char *>(std::memchr(next, '\n', left));
    next = lineEnd + 1;
    return std::string_view(start, std::size_t(lineEnd - start));
}

} // namespace

// The permuted symbols of codes, by the alphabet's radix: known when
// compiled for the product's alphabets.
class PermutedCodes::Digits
{
public:
    virtual ~Digits() = default;
    // The symbols of x's two halves, first then second, at out.
    virtual void put(const Ff1::Halves &x, char *out) const = 0;
    // A line for each of count codes: its symbols, then a line end. The
    // eight bytes before out may be written over.
    virtual void putLines(const Ff1::Halves *x, std::size_t count, char *out) const = 0;
};

namespace
{

template <unsigned Radix> class DigitsOf final : public PermutedCodes::Digits
{
public:
    DigitsOf(const QByteArray &alphabet, int symbols)
        : m_writer(alphabet), m_first(symbols / 2), m_second(symbols - symbols / 2)
    {
    }
    void put(const Ff1::Halves &x, char *out) const override
    {
        m_writer.put(x.a, m_first, out);
        m_writer.put(x.b, m_second, out + m_first);
    }
    void putLines(const Ff1::Halves *x, std::size_t count, char *out) const override
    {
        const std::size_t length = std::size_t(m_first + m_second);
        if constexpr (Radix != 0) {
            if (m_second <= 8) {
                // Each half as eight symbols in one store, its leading zero
                // symbols landing before it: on the first half's place, or
                // on the line before, which is why the lines go last first.
                for (std::size_t i = count; i-- > 0;) {
                    char *const line = out + i * (length + kLineEndSize);
                    putLineEnd(line + length);
                    const std::uint64_t second = m_writer.eight(x[i].b);
                    std::memcpy(line + length - 8, &second, 8);
                    const std::uint64_t first = m_writer.eight(x[i].a);
                    std::memcpy(line + m_first - 8, &first, 8);
                }
                return;
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            put(x[i], out);
            out = putLineEnd(out + length);
        }
    }

private:
    const DigitWriter<Radix> m_writer;
    const int m_first;
    const int m_second;
};

std::unique_ptr<PermutedCodes::Digits> digitsFor(const QByteArray &alphabet, int symbols)
{
    switch (alphabet.size()) {
    case 10:
        return std::make_unique<DigitsOf<10>>(alphabet, symbols);
    case 26:
        return std::make_unique<DigitsOf<26>>(alphabet, symbols);
    case 36:
        return std::make_unique<DigitsOf<36>>(alphabet, symbols);
    default:
        return std::make_unique<DigitsOf<0>>(alphabet, symbols);
    }
}

} // namespace

PermutedCodes::PermutedCodes(const CodeShape &shape, const BatchPlan &plan, RandomSource &random)
    : CodeSource(std::size_t(shape.lineLength())), m_shape(shape), m_random(random),
      m_mapBackBeside(plan.mapBackBeside), m_encipherBeside(plan.encipherBeside),
      m_drawBeside(plan.drawBeside), m_permutedSymbols(plan.permutedSymbols), m_reach(plan.reach)
{
    // A key of the batch's own: its codes tell nothing of another batch's.
    Aes128::Key key;
    for (std::size_t i = 0; i < key.size(); i += 8) {
        const std::uint64_t word = random.nextWord();
        std::memcpy(key.data() + i, &word, 8);
    }
    m_ff1 = std::make_unique<Ff1>(key, static_cast<unsigned>(m_shape.alphabet().size()),
                                  m_permutedSymbols);
    if (plan.bitmapBits == 0)
        return;
    // Untouched pages cost nothing: only a file with codes of the shape
    // fills any of it.
    m_bitmap = LargeArray<std::uint64_t>((plan.bitmapBits + 63) / 64);
    m_scanner = std::make_unique<LineScanner>(m_length,
                                              [this](std::string_view line) { addExisting(line); });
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
    // Short lines of one group are read on either thread: this one only
    // hands over the file's text, whole lines at a time.
    m_rawLines =
        m_shape.groupCount() == 1 && m_shape.lineLength() <= kLongestRawLine && !m_pairs.empty();
    setUpVectorLines();
    m_reading.runs.resize(RunWorker<Run>::kDepth + 1);
    for (Run &run : m_reading.runs) {
        if (m_rawLines) {
            // Sixteen bytes are read at each line's start.
            run.text.resize(kTextRun + 16);
            run.values.resize(kTextRun / (m_length + 1) + 1);
        } else {
            run.values.resize(kRun);
        }
        m_reading.free.push_back(&run);
    }
    m_filling = m_reading.free.back();
    m_reading.free.pop_back();
}

// The second threads stop before the runs they work on go.
PermutedCodes::~PermutedCodes()
{
    m_writing.worker.reset();
    m_reading.worker.reset();
}

bool PermutedCodes::permutedHalves(std::string_view line, Ff1::Halves &x) const
{
    if (static_cast<std::int64_t>(line.size()) != m_shape.lineLength())
        return false;
    const std::uint64_t radix = std::uint64_t(m_shape.alphabet().size());
    const int first = m_permutedSymbols / 2;
    if (m_shape.groupCount() > 1 || m_pairs.empty()) {
        // The permuted symbols, dashes skipped, one at a time.
        if (!m_shape.matches(line))
            return false;
        x = {0, 0};
        int read = 0;
        for (const char c : line) {
            if (read == m_permutedSymbols)
                break;
            if (c == '-')
                continue;
            std::uint64_t &half = read < first ? x.a : x.b;
            half = half * radix + std::uint64_t(m_shape.symbolIndex(c));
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

void PermutedCodes::setUpVectorLines()
{
    const QByteArray &alphabet = m_shape.alphabet();
    const int length = int(m_shape.lineLength());
    if (!m_rawLines || length != m_permutedSymbols || length > 16 ||
        m_permutedSymbols - m_permutedSymbols / 2 > 8 || alphabet.size() > 40)
        return;
    // The alphabet as at most two runs of consecutive bytes below 128.
    int runs = 0;
    for (int i = 0; i < alphabet.size(); ++i) {
        const char c = alphabet[i];
        if (c < 0)
            return;
        if (i > 0 && c == alphabet[i - 1] + 1) {
            m_vector.last[runs - 1] = c;
            continue;
        }
        if (runs == 2)
            return;
        m_vector.first[runs] = m_vector.last[runs] = c;
        m_vector.value[runs] = char(i);
        ++runs;
    }
    if (runs == 1) {
        // A second run that nothing falls in.
        m_vector.first[1] = 1;
        m_vector.last[1] = 0;
    }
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

std::size_t PermutedCodes::readLines(const char *text, std::size_t size, Ff1::Halves *out) const
{
    const std::size_t length = std::size_t(m_shape.lineLength());
    std::size_t codes = 0;
    for (const char *next = text; next < text + size;)
        codes += permutedHalves(nextLine(next, text + size, length), out[codes]) ? 1 : 0;
    return codes;
}

__attribute__((target("ssse3,sse4.1"))) std::size_t
PermutedCodes::readLinesVector(const char *text, std::size_t size, Ff1::Halves *out) const
{
    const std::size_t length = std::size_t(m_shape.lineLength());
    const __m128i first[2] = {_mm_set1_epi8(m_vector.first[0]), _mm_set1_epi8(m_vector.first[1])};
    const __m128i last[2] = {_mm_set1_epi8(m_vector.last[0]), _mm_set1_epi8(m_vector.last[1])};
    const __m128i shift[2] = {_mm_set1_epi8(char(m_vector.value[0] - m_vector.first[0])),
                              _mm_set1_epi8(char(m_vector.value[1] - m_vector.first[1]))};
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
        // the alphabet, and whether it is in the alphabet at all.
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line.data()));
        const __m128i in0 = _mm_andnot_si128(
            _mm_or_si128(_mm_cmplt_epi8(bytes, first[0]), _mm_cmpgt_epi8(bytes, last[0])),
            _mm_set1_epi8(-1));
        const __m128i in1 = _mm_andnot_si128(
            _mm_or_si128(_mm_cmplt_epi8(bytes, first[1]), _mm_cmpgt_epi8(bytes, last[1])),
            _mm_set1_epi8(-1));
        if ((unsigned(_mm_movemask_epi8(_mm_or_si128(in0, in1))) & symbols) != symbols)
            continue;
        const __m128i values = _mm_add_epi8(bytes, _mm_blendv_epi8(shift[1], shift[0], in0));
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

void PermutedCodes::markIndices(const Ff1::Halves *values, std::size_t count)
{
    const std::uint64_t second = m_ff1->secondModulus();
    const std::uint64_t highestFirst = (m_reach - 1) / second;
    for (std::size_t i = 0; i < count; ++i) {
        const Ff1::Halves &x = values[i];
        if (x.a > highestFirst)
            continue;
        const std::uint64_t index = x.a * second + x.b;
        if (index < m_reach) {
            std::uint64_t &word = m_bitmap[index / 64];
            const std::uint64_t bit = std::uint64_t(1) << (index % 64);
            m_taken += (word & bit) ? 0 : 1;
            word |= bit;
        }
    }
}

void PermutedCodes::markRun(Run &run)
{
    markIndices(run.values.data(), run.size);
    run.size = 0;
}

void PermutedCodes::addExistingText(const char *bytes, std::size_t size)
{
    if (m_bitmap.size() == 0)
        return;
    const char *const end = bytes + size;
    const char *const firstEnd =
        m_rawLines ? static_cast<const char *>(std::memchr(bytes, '\n', size)) : nullptr;
    if (!firstEnd) {
        m_scanner->take(bytes, size);
        return;
    }
    // Short lines of one group: the scanner takes only the line that began
    // in an earlier buffer and the one that ends in a later one; the whole
    // lines between go to runs of text as they are.
    m_scanner->take(bytes, std::size_t(firstEnd + 1 - bytes));
    const char *lastEnd = end - 1;
    while (*lastEnd != '\n')
        --lastEnd;
    for (const char *from = firstEnd + 1; from <= lastEnd;) {
        const char *to = from + std::min<std::size_t>(kTextRun, std::size_t(lastEnd + 1 - from));
        // A run ends at a line end: back to the last one in it, or past a
        // line too long for a run, which is no code.
        const char *cut = to - 1;
        while (cut >= from && *cut != '\n')
            --cut;
        if (cut < from) {
            from =
                static_cast<const char *>(std::memchr(to, '\n', std::size_t(lastEnd + 1 - to))) + 1;
            continue;
        }
        addText(from, std::size_t(cut + 1 - from));
        from = cut + 1;
    }
    m_scanner->take(lastEnd + 1, std::size_t(end - (lastEnd + 1)));
}

void PermutedCodes::addExisting(std::string_view line)
{
    if (m_rawLines) {
        // A line split between buffers: read here, alone.
        Ff1::Halves x;
        if (permutedHalves(line, x)) {
            m_ff1->decryptBelow(&x, 1, m_reach);
            markIndices(&x, 1);
        }
        return;
    }
    Run &run = *m_filling;
    if (!permutedHalves(line, run.values[run.size]))
        return;
    if (++run.size == kRun)
        sendFilling();
}

void PermutedCodes::addText(const char *bytes, std::size_t size)
{
    Run &run = *m_filling;
    std::memcpy(run.text.data(), bytes, size);
    run.textSize = size;
    sendFilling();
}

void PermutedCodes::sendFilling()
{
    // Mapped back on the second thread while this one reads on, or here
    // when that thread's queue is full. Only this thread marks.
    Run &run = *m_filling;
    if (!m_reading.worker && m_mapBackBeside)
        m_reading.worker = std::make_unique<RunWorker<Run>>([this](Run &full) { mapBack(full); });
    if (m_reading.worker) {
        collectReader(false);
        if (m_reading.worker->hasRoom()) {
            m_reading.worker->submit(run);
            m_filling = m_reading.free.back();
            m_reading.free.pop_back();
            return;
        }
    }
    mapBack(run);
    markRun(run);
}

void PermutedCodes::mapBack(Run &run) const
{
    if (m_rawLines) {
        // The codes of the shape among the run's lines, read in place.
        const char *const text = run.text.data();
        run.size = m_vectorLines ? readLinesVector(text, run.textSize, run.values.data())
                                 : readLines(text, run.textSize, run.values.data());
        run.textSize = 0;
    }
    m_ff1->decryptBelow(run.values.data(), run.size, m_reach);
}

void PermutedCodes::collectReader(bool wait)
{
    while (Run *done = m_reading.worker->takeDone(wait)) {
        markRun(*done);
        m_reading.free.push_back(done);
    }
}

void PermutedCodes::endOfExisting()
{
    if (m_bitmap.size() == 0)
        return;
    m_scanner->finish();
    if (m_reading.worker)
        collectReader(true);
    m_reading.worker.reset();
    Run &rest = *m_filling;
    mapBack(rest);
    markRun(rest);
    // The reading's runs are done with.
    m_reading = Pipeline();
    m_filling = nullptr;
}

void PermutedCodes::start(std::int64_t count)
{
    m_count = count;
    // Most codes are nothing but their permuted symbols: then a run's lines
    // are made beside its enciphering, on either thread.
    m_onlyPermuted = m_shape.groupCount() == 1 && m_shape.symbolCount() == m_permutedSymbols;
    m_digits = digitsFor(m_shape.alphabet(), m_permutedSymbols);
    const std::int64_t drawnSymbols = m_shape.symbolCount() - m_permutedSymbols;
    if (drawnSymbols > 0)
        m_rest = std::make_unique<SymbolStream>(m_random, m_shape.alphabet(), m_drawBeside);
    // No more runs, nor longer ones, than the batch fills.
    const std::size_t runLength = std::size_t(std::min<std::int64_t>(count, kRun));
    const std::size_t runs = std::size_t(std::min<std::int64_t>(
        RunWorker<Run>::kDepth + 1, (count + std::int64_t(kRun) - 1) / std::int64_t(kRun)));
    m_writing.runs.resize(runs);
    for (Run &run : m_writing.runs) {
        run.values.resize(runLength);
        if (m_onlyPermuted)
            run.text.resize(kLinesFrom + runLength * (m_length + kLineEndSize));
        m_writing.free.push_back(&run);
    }
    if (m_encipherBeside)
        m_writing.worker = std::make_unique<RunWorker<Run>>([this](Run &run) { encipher(run); });
}

void PermutedCodes::assign(Run &run)
{
    // Counted in locals: the compiler cannot tell the run's values from
    // the members, and would store these after every value.
    const std::uint64_t secondModulus = m_ff1->secondModulus();
    run.size = std::size_t(std::min<std::int64_t>(kRun, m_count - m_assigned));
    std::uint64_t next = m_next;
    Ff1::Halves halves = m_nextHalves;
    const auto step = [&] {
        ++next;
        if (++halves.b == secondModulus) {
            halves.b = 0;
            ++halves.a;
        }
    };
    if (m_bitmap.size() == 0) {
        // Nothing to skip: a new or empty file.
        for (std::size_t i = 0; i < run.size; ++i) {
            run.values[i] = halves;
            step();
        }
    } else {
        for (std::size_t i = 0; i < run.size; ++i) {
            while (taken(next))
                step();
            run.values[i] = halves;
            step();
        }
    }
    m_next = next;
    m_nextHalves = halves;
    m_assigned += std::int64_t(run.size);
}

void PermutedCodes::encipher(Run &run) const
{
    m_ff1->encrypt(run.values.data(), run.size);
    if (m_onlyPermuted)
        m_digits->putLines(run.values.data(), run.size, run.text.data() + kLinesFrom);
}

void PermutedCodes::nextRun()
{
    Pipeline &p = m_writing;
    if (m_current)
        p.free.push_back(m_current);
    m_current = nullptr;
    m_handedOut = 0;
    // The second thread's queue kept full, and its runs taken in order;
    // when none is done yet, a run made here.
    if (p.worker) {
        while (m_assigned < m_count && !p.free.empty() && p.worker->hasRoom()) {
            Run &run = *p.free.back();
            p.free.pop_back();
            assign(run);
            p.worker->submit(run);
        }
        m_current = p.worker->takeDone(false);
    }
    if (!m_current && m_assigned < m_count && !p.free.empty()) {
        m_current = p.free.back();
        p.free.pop_back();
        assign(*m_current);
        encipher(*m_current);
    }
    if (!m_current)
        m_current = p.worker->takeDone(true);
}

void PermutedCodes::fillLines(char *out, std::size_t lines)
{
    if (!m_onlyPermuted) {
        CodeSource::fillLines(out, lines);
        return;
    }
    const std::size_t lineBytes = m_length + kLineEndSize;
    while (lines > 0) {
        if (!m_current || m_handedOut == m_current->size)
            nextRun();
        const std::size_t taken = std::min(lines, m_current->size - m_handedOut);
        std::memcpy(out, m_current->text.data() + kLinesFrom + m_handedOut * lineBytes,
                    taken * lineBytes);
        out += taken * lineBytes;
        m_handedOut += taken;
        lines -= taken;
    }
}

void PermutedCodes::beginCode()
{
    if (!m_current || m_handedOut == m_current->size)
        nextRun();
    m_digits->put(m_current->values[m_handedOut++], m_permuted);
    m_place = 0;
}

void PermutedCodes::fillCode(char *out, std::size_t bytes)
{
    // The permuted symbols, then the drawn ones, laid out in groups.
    const std::size_t groupLength = static_cast<std::size_t>(m_shape.groupLength());
    const std::size_t stride = groupLength + 1;
    while (bytes > 0) {
        const std::size_t inGroup = std::size_t(m_place % stride);
        if (inGroup == groupLength) {
            *out++ = '-';
            ++m_place;
            --bytes;
            continue;
        }
        const std::size_t symbols = std::min(bytes, groupLength - inGroup);
        const std::uint64_t symbol = m_place / stride * groupLength + inGroup;
        const std::size_t copied =
            symbol < std::uint64_t(m_permutedSymbols)
                ? std::min(symbols, std::size_t(std::uint64_t(m_permutedSymbols) - symbol))
                : 0;
        if (copied > 0)
            std::memcpy(out, m_permuted + symbol, copied);
        if (copied < symbols)
            m_rest->copy(out + copied, symbols - copied);
        out += symbols;
        m_place += symbols;
        bytes -= symbols;
    }
}
