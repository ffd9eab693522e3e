// A batch's codes as the images of 0, 1, 2, ... under FF1, and the file's codes mapped back.
#include "permuted_codes.h"

#include "line_end.h"
#include "random_source.h"
#include "symbol_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{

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
    random.fill(key.data(), key.size());
    m_ff1 = std::make_unique<Ff1>(key, static_cast<unsigned>(m_shape.alphabet().size()),
                                  m_permutedSymbols);
    if (plan.bitmapBits == 0)
        return;
    // Untouched pages cost nothing: only a file with codes of the shape
    // fills any of it.
    m_bitmap = IndexBitmap(plan.bitmapBits);
    m_scanner = std::make_unique<LineScanner>(m_length,
                                              [this](std::string_view line) { addExisting(line); });
    m_lineHalves = std::make_unique<LineHalves>(m_shape, m_permutedSymbols);
    m_reading.runs.resize(RunWorker<Run>::kDepth + 1);
    for (Run &run : m_reading.runs) {
        if (m_lineHalves->readsText()) {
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

void PermutedCodes::markIndices(const Ff1::Halves *values, std::size_t count)
{
    const std::uint64_t second = m_ff1->secondModulus();
    const std::uint64_t highestFirst = (m_reach - 1) / second;
    for (std::size_t i = 0; i < count; ++i) {
        const Ff1::Halves &x = values[i];
        if (x.a > highestFirst)
            continue;
        const std::uint64_t index = x.a * second + x.b;
        if (index < m_reach)
            m_bitmap.mark(index);
    }
}

void PermutedCodes::markRun(Run &run)
{
    markIndices(run.values.data(), run.size);
    run.size = 0;
}

void PermutedCodes::addExistingText(const char *bytes, std::size_t size)
{
    if (!m_bitmap.allocated())
        return;
    const char *const end = bytes + size;
    const char *const firstEnd = m_lineHalves->readsText()
                                     ? static_cast<const char *>(std::memchr(bytes, '\n', size))
                                     : nullptr;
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
    if (m_lineHalves->readsText()) {
        // A line split between buffers: read here, alone.
        Ff1::Halves x;
        if (m_lineHalves->halves(line, x)) {
            m_ff1->decryptBelow(&x, 1, m_reach);
            markIndices(&x, 1);
        }
        return;
    }
    Run &run = *m_filling;
    if (!m_lineHalves->halves(line, run.values[run.size]))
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
    if (m_lineHalves->readsText()) {
        // The codes of the shape among the run's lines, read in place.
        run.size = m_lineHalves->read(run.text.data(), run.textSize, run.values.data());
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
    if (!m_bitmap.allocated())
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
    if (!m_bitmap.allocated()) {
        // Nothing to skip: a new or empty file.
        for (std::size_t i = 0; i < run.size; ++i) {
            run.values[i] = halves;
            step();
        }
    } else {
        for (std::size_t i = 0; i < run.size; ++i) {
            while (m_bitmap.marked(next))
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
