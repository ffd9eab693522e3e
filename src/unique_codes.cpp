// The batch's codes as images of 0, 1, 2, ... under FF1, or a sample of a small space.
#include "unique_codes.h"

#include "code_file.h"
#include "random_source.h"
#include "saturating.h"
#include "symbol_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace
{

// Makes distinct codes in one of two ways, chosen in the constructor from the shape's size. The
// constructor also works out the memory and the sure output before anything is allocated; prepare
// then makes the bitmap, and each existing line of the shape sets a bit in it. In the permuted way
// a bit stands for an index, found by deciphering the line's leading symbols; in the sampled way
// it stands for the code's packed key. Both freeCodes and write rest on m_bitmap and m_taken, so
// endOfExisting must have handled the last queued lines before either is called.
constexpr std::uint64_t kMaxInt = std::uint64_t(std::numeric_limits<std::int64_t>::max());
// Codes enciphered together, and lines of the file mapped back together.
constexpr std::size_t kRun = 256;

// radix^digits, capped at int64 max.
std::uint64_t cappedPower(std::uint64_t radix, std::int64_t digits)
{
    std::uint64_t value = 1;
    for (std::int64_t i = 0; i < digits; ++i) {
        // Testing before multiplying keeps the product from overflowing. With radix 10, 18 digits
        // still give an exact 10^18; a 19th finds 10^18 above kMaxInt / 10 and returns the cap.
        if (value > kMaxInt / radix)
            return kMaxInt;
        value *= radix;
    }
    return value;
}

// Writes value as count symbols, most significant first. With the radix
// known when compiled, the divisions become multiplications.
template <unsigned Radix>
void putDigits(std::uint64_t value, int count, unsigned radix, const char *alphabet, char *out)
{
    // Radix 0 stands for a radix known only at run time.
    const unsigned base = Radix ? Radix : radix;
    // Filling from the end pads short values with the alphabet's first symbol: 37 in three decimal
    // places gives 037. Digits beyond count are lost, so value must be below radix^count.
    for (int i = count; i-- > 0;) {
        out[i] = alphabet[value % base];
        value /= base;
    }
}

} // namespace

UniqueCodes::UniqueCodes(const CodeShape &shape, std::int64_t existingBound, std::int64_t count)
    : m_shape(shape)
{
    const unsigned radix = static_cast<unsigned>(shape.alphabet().size());
    const std::int64_t symbols = shape.symbolCount();
    // Sampling is for spaces too small for FF1. The test against maxDigits comes before the cast
    // to int, so a huge symbol count is never narrowed.
    m_sampled = shape.isPackable() && symbols <= Ff1::maxDigits(radix) &&
                !Ff1::domainAllowed(radix, static_cast<int>(symbols));
    if (m_sampled) {
        const std::int64_t space = std::int64_t(shape.codeSpace());
        const std::int64_t newCodes = std::min(count, space);
        // The worst case is that the existing lines are all different codes: with a space of 1000,
        // a bound of 300 and 900 codes asked for, 700 are sure.
        m_fewestWritten = std::min(count, std::max<std::int64_t>(space - existingBound, 0));
        // The bitmap, and the sample of free codes before it is shuffled.
        m_memoryNeeded = saturatingAdd((space + 63) / 64 * 8, saturatingMultiply(newCodes, 8));
        return;
    }
    m_permutedSymbols = static_cast<int>(std::min<std::int64_t>(symbols, Ff1::maxDigits(radix)));
    m_domain = cappedPower(radix, m_permutedSymbols);
    // An existing line can block one index at most, so enough free ones lie among the first count
    // + existingBound, unless the domain ends sooner. For 1000 new codes and a bound of 200 that
    // is 1200 bits, rounded up to 19 words or 152 bytes.
    m_reach = std::min<std::uint64_t>(m_domain, std::uint64_t(saturatingAdd(count, existingBound)));
    m_fewestWritten =
        std::min(count, std::max<std::int64_t>(std::int64_t(m_domain) - existingBound, 0));
    // A new or empty file has nothing to skip.
    m_bitmapBits = existingBound > 0 ? m_reach : 0;
    m_memoryNeeded = std::int64_t((m_bitmapBits + 63) / 64 * 8);
}

UniqueCodes::~UniqueCodes() = default;

// Must run before the first existing line is added. The sampled way needs no key, as it never
// enciphers.
void UniqueCodes::prepare(RandomSource &random)
{
    if (m_sampled) {
        m_bitmap = LargeArray<std::uint64_t>((m_shape.codeSpace() + 63) / 64);
        return;
    }
    // A key of the batch's own: its codes tell nothing of another batch's.
    Aes128::Key key;
    for (std::size_t i = 0; i < key.size(); i += 8) {
        const std::uint64_t word = random.nextWord();
        std::memcpy(key.data() + i, &word, 8);
    }
    m_ff1 = std::make_unique<Ff1>(key, static_cast<unsigned>(m_shape.alphabet().size()),
                                  m_permutedSymbols);
    // Untouched pages cost nothing: only a file with codes of the shape
    // fills any of it.
    if (m_bitmapBits > 0)
        m_bitmap = LargeArray<std::uint64_t>((m_bitmapBits + 63) / 64);
    m_pending.reserve(kRun);
}

// Lines of another shape are dropped, since no new code can equal them. The sampled way marks its
// bit at once; the permuted way queues the halves, to be deciphered a run at a time.
void UniqueCodes::addExisting(std::string_view line)
{
    if (!m_shape.matches(line))
        return;
    if (m_sampled) {
        const std::uint64_t key = m_shape.packedKeyOf(line);
        std::uint64_t &word = m_bitmap[key / 64];
        const std::uint64_t bit = std::uint64_t(1) << (key % 64);
        // Counts a code only if its bit was clear, so a line repeated in the file does not lower
        // freeCodes twice.
        m_taken += (word & bit) ? 0 : 1;
        word |= bit;
        return;
    }
    if (m_bitmapBits == 0)
        return;
    // The permuted symbols, dashes skipped, as FF1's two halves.
    const std::uint64_t radix = std::uint64_t(m_shape.alphabet().size());
    // An odd length gives the second half the extra symbol. With decimal digits and seven permuted
    // symbols, 123-4567 becomes a = 123 and b = 4567. writeRuns must split the same way.
    const int first = m_permutedSymbols / 2;
    Ff1::Halves x{0, 0};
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
    m_pending.push_back(x);
    if (m_pending.size() == kRun)
        markPending();
}

void UniqueCodes::markPending()
{
    m_ff1->decrypt(m_pending.data(), m_pending.size());
    const std::uint64_t second = m_ff1->secondModulus();
    // A larger first half already means an index out of reach, and dropping it before the
    // multiplication also rules out overflow. With second = 10000 and a reach of 1200 this is 0: a
    // = 1 fails here, while a = 0, b = 1300 fails the test on index.
    const std::uint64_t highestFirst = (m_reach - 1) / second;
    for (const Ff1::Halves &x : m_pending) {
        if (x.a > highestFirst)
            continue;
        const std::uint64_t index = x.a * second + x.b;
        if (index >= m_reach)
            continue;
        std::uint64_t &word = m_bitmap[index / 64];
        const std::uint64_t bit = std::uint64_t(1) << (index % 64);
        m_taken += (word & bit) ? 0 : 1;
        word |= bit;
    }
    m_pending.clear();
}

void UniqueCodes::endOfExisting()
{
    if (!m_pending.empty())
        markPending();
}

// In the permuted way this counts free indices in reach, not in the whole space: a reach of 1200
// with 150 taken gives 1050.
std::int64_t UniqueCodes::freeCodes() const
{
    const std::uint64_t space = m_sampled ? m_shape.codeSpace() : m_reach;
    return std::int64_t(space - m_taken);
}

std::int64_t UniqueCodes::write(CodeFile &file, RandomSource &random, std::int64_t count,
                                ProgressReport &progress)
{
    return m_sampled ? writeSampled(file, random, count, progress)
                     : writePermuted(file, random, count, progress);
}

// The common alphabet sizes get a loop with a constant radix; the output is the same as with the
// general one.
std::int64_t UniqueCodes::writePermuted(CodeFile &file, RandomSource &random, std::int64_t count,
                                        ProgressReport &progress)
{
    switch (m_shape.alphabet().size()) {
    case 10:
        return writeRuns<10>(file, random, count, progress);
    case 26:
        return writeRuns<26>(file, random, count, progress);
    case 36:
        return writeRuns<36>(file, random, count, progress);
    default:
        return writeRuns<0>(file, random, count, progress);
    }
}

template <unsigned Radix>
std::int64_t UniqueCodes::writeRuns(CodeFile &file, RandomSource &random, std::int64_t count,
                                    ProgressReport &progress)
{
    const unsigned radix = static_cast<unsigned>(m_shape.alphabet().size());
    const char *const alphabet = m_shape.alphabet().constData();
    const int first = m_permutedSymbols / 2;
    const int second = m_permutedSymbols - first;
    const std::uint64_t secondModulus = m_ff1->secondModulus();
    const std::size_t length = static_cast<std::size_t>(m_shape.lineLength());
    const std::size_t groupLength = static_cast<std::size_t>(m_shape.groupLength());
    // Such a code has no dashes and no drawn symbols, so its digits can go straight into the
    // file's buffer.
    const bool onlyPermuted = m_shape.groupCount() == 1 && m_shape.symbolCount() == m_permutedSymbols;
    // The symbols after the permuted ones, drawn at random.
    const std::int64_t drawnSymbols = m_shape.symbolCount() - m_permutedSymbols;
    std::unique_ptr<SymbolStream> rest;
    if (drawnSymbols > 0)
        rest = std::make_unique<SymbolStream>(random, m_shape.alphabet(),
                                              saturatingMultiply(count, drawnSymbols));

    Ff1::Halves values[kRun];
    char permuted[128];
    // The next index, and its halves, counted along instead of divided.
    std::uint64_t next = 0;
    Ff1::Halves nextHalves{0, 0};
    std::int64_t written = 0;
    while (written < count) {
        const std::size_t run = std::size_t(std::min<std::int64_t>(kRun, count - written));
        for (std::size_t i = 0; i < run; ++i) {
            for (;;) {
                // With count at most freeCodes(), a free index turns up before next passes
                // m_reach, which keeps this lookup inside the bitmap.
                const bool skip = taken(next);
                const Ff1::Halves current = nextHalves;
                ++next;
                // Keeps nextHalves equal to next split by secondModulus: with 10000, index 9999 is
                // (0, 9999) and the next is (1, 0).
                if (++nextHalves.b == secondModulus) {
                    nextHalves.b = 0;
                    ++nextHalves.a;
                }
                if (!skip) {
                    values[i] = current;
                    break;
                }
            }
        }
        // Works in place: from here values holds the halves of the codes, no longer the indices.
        m_ff1->encrypt(values, run);
        for (std::size_t i = 0; i < run; ++i) {
            const bool appended = file.appendLine(length, [&](char *out) {
                if (onlyPermuted) {
                    putDigits<Radix>(values[i].a, first, radix, alphabet, out);
                    putDigits<Radix>(values[i].b, second, radix, alphabet, out + first);
                    return;
                }
                putDigits<Radix>(values[i].a, first, radix, alphabet, permuted);
                putDigits<Radix>(values[i].b, second, radix, alphabet, permuted + first);
                const char *from = permuted;
                std::size_t left = std::size_t(m_permutedSymbols);
                for (std::int64_t group = 0; group < m_shape.groupCount(); ++group) {
                    if (group > 0)
                        *out++ = '-';
                    // Once the permuted symbols run out, the stream fills the rest. With 10 of 12
                    // symbols permuted and groups of four, the third group copies two and draws
                    // two.
                    const std::size_t copied = std::min(left, groupLength);
                    std::memcpy(out, from, copied);
                    from += copied;
                    left -= copied;
                    if (copied < groupLength)
                        rest->copy(out + copied, groupLength - copied);
                    out += groupLength;
                }
            });
            if (!appended)
                return written;
            ++written;
        }
        // Progress is asked once a run, so a stop takes effect only after the run's lines are
        // appended.
        if (!progress.advance(written))
            break;
    }
    return written;
}

std::int64_t UniqueCodes::writeSampled(CodeFile &file, RandomSource &random, std::int64_t count,
                                       ProgressReport &progress)
{
    // The whole sample is drawn before the first line is written, which is why m_memoryNeeded
    // counts 8 bytes for each new code.
    const LargeArray<std::uint64_t> keys = sampleFreeKeys(random, count);
    const std::size_t length = static_cast<std::size_t>(m_shape.lineLength());
    std::int64_t written = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::uint64_t key = keys[i];
        if (!file.appendLine(length, [&](char *out) { m_shape.writeCode(key, out); }))
            break;
        ++written;
        if (!progress.advance(written))
            break;
    }
    return written;
}

LargeArray<std::uint64_t> UniqueCodes::sampleFreeKeys(RandomSource &random,
                                                      std::int64_t count) const
{
    // Selection sampling: each free code, in order, is taken with
    // probability (still wanted) / (free codes left), which gives every
    // subset of count free codes the same chance; a shuffle then makes
    // the order random as well. It takes exactly count codes, since
    // count <= the free codes.
    LargeArray<std::uint64_t> keys(static_cast<std::size_t>(count));
    std::size_t taken = 0;
    std::uint64_t wanted = static_cast<std::uint64_t>(count);
    std::uint64_t left = m_shape.codeSpace() - m_taken;
    for (std::uint64_t key = 0; key < m_shape.codeSpace() && wanted > 0; ++key) {
        if (m_bitmap[key / 64] & (std::uint64_t(1) << (key % 64)))
            continue;
        // With 2 wanted of 3 left, the first is taken with chance 2/3; if it is passed over, 2 of
        // 2 remain and both are certain.
        if (random.uniform(left) < wanted) {
            keys[taken++] = key;
            --wanted;
        }
        // Falls for each free code visited, taken or not, but not for those skipped above, which
        // m_taken has already removed from left.
        --left;
    }
    // The keys stand in ascending order until this Fisher-Yates shuffle, which lets a key also
    // stay in its place.
    for (std::size_t i = taken; i > 1; --i)
        std::swap(keys[i - 1], keys[random.uniform(i)]);
    return keys;
}
