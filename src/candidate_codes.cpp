#include "candidate_codes.h"

#include "code_drawer.h"
#include "code_file.h"
#include "line_end.h"
#include "progress_report.h"
#include "saturating.h"

#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace
{

// Codes drawn between two ticks.
constexpr std::int64_t kTickEvery = 4096;
// Spare draws: this many standard deviations of the number of codes lost
// to the file, and a few more.
constexpr double kSpareDeviations = 10;
constexpr double kSpareCodes = 16;
// A line takes a code for its own when its hash agrees with one of the
// codes of a bucket in 32 bits, a bucket being 16 slots, sometimes two
// buckets: at most once in 2^27 lines.
constexpr double kFalseMatchShare = 1.0 / (1 << 27);
// Bits of the filter for each code drawn: with two bits set for each, about
// one line in six that is none of the codes passes.
constexpr std::int64_t kFilterBitsPerCode = 4;

std::int64_t filterWordsFor(std::int64_t draws)
{
    return std::max<std::int64_t>(1, saturatingMultiply(draws, kFilterBitsPerCode) / 64);
}

} // namespace

CandidateCodes::CandidateCodes(const CodeShape &shape, std::int64_t existingBound,
                               std::int64_t count)
    : m_shape(shape), m_length(static_cast<std::size_t>(shape.lineLength())), m_count(count),
      m_existingBound(existingBound), m_draws(drawsFor(count))
{
}

CandidateCodes::~CandidateCodes()
{
    sodium_memzero(m_key.data(), m_key.size());
}

std::int64_t CandidateCodes::drawsFor(std::int64_t count) const
{
    // A shape too large to pack has more codes than 2^64.
    const double space = m_shape.isPackable() ? double(m_shape.codeSpace()) : std::ldexp(1.0, 64);
    const double inFile = std::min(0.5, double(m_existingBound) / space);
    const double falseMatches = double(m_existingBound) * kFalseMatchShare;
    // The codes lost go as a binomial over the draws, and the false
    // matches as a Poisson count.
    const double lost = double(count) * inFile / (1 - inFile) + falseMatches;
    const double draws = std::ceil(
        (double(count) + falseMatches + kSpareDeviations * std::sqrt(lost) + kSpareCodes) /
        (1 - inFile));
    return draws >= 9e18 ? std::numeric_limits<std::int64_t>::max() : std::int64_t(draws);
}

std::int64_t CandidateCodes::memoryFor(const CodeShape &shape, std::int64_t existingBound,
                                       std::int64_t count)
{
    const std::int64_t draws = CandidateCodes(shape, existingBound, count).m_draws;
    return saturatingAdd(KeySet::bytesFor(draws), saturatingMultiply(filterWordsFor(draws), 8));
}

bool CandidateCodes::draw(RandomSource &random, const std::function<bool()> &tick)
{
    for (unsigned char &byte : m_key)
        byte = random.next();
    m_codes.reset();
    m_codes = std::make_unique<KeySet>(m_draws);
    m_filter.assign(std::size_t(filterWordsFor(m_draws)), 0);
    m_drawn = m_tries = m_found = 0;
    RandomSource source(m_key);
    CodeDrawer drawer(m_shape, source, m_draws);
    std::string code(m_length, '\0');
    while (m_drawn < m_draws) {
        if (m_tries % kTickEvery == 0 && !tick())
            return false;
        ++m_tries;
        // A code drawn twice is drawn again.
        const std::uint64_t hash = drawer.draw(&code[0]);
        if (m_codes->insert(hash)) {
            m_filter[filterWord(hash)] |= filterBits(hash);
            ++m_drawn;
        }
    }
    return true;
}

void CandidateCodes::filterLines(std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t hash = m_lines[i];
        const std::uint64_t bits = filterBits(hash);
        if ((m_filter[filterWord(hash)] & bits) != bits)
            continue;
        m_codes->prefetch(hash);
        m_pending[m_pendingCount++] = hash;
        if (m_pendingCount == m_pending.size())
            checkPending(kGroup);
    }
    std::copy(m_lines.begin() + count, m_lines.begin() + m_lineCount, m_lines.begin());
    m_lineCount -= count;
}

void CandidateCodes::checkPending(std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        m_found += m_codes->remove(m_pending[i]);
    std::copy(m_pending.begin() + count, m_pending.begin() + m_pendingCount, m_pending.begin());
    m_pendingCount -= count;
}

bool CandidateCodes::endOfFile()
{
    filterLines(m_lineCount);
    checkPending(m_pendingCount);
    return kept() >= m_count;
}

std::int64_t CandidateCodes::write(CodeFile &file, std::int64_t count, ProgressReport &progress)
{
    // The same keystream gives the same codes in the same order. Each is
    // written when still in the set, and taken out: one found in the file
    // was taken out before, and so is a repeat's first.
    RandomSource source(m_key);
    CodeDrawer drawer(m_shape, source, m_draws);
    const std::size_t lineBytes = m_length + kLineEndSize;
    const std::size_t runLimit = std::max<std::size_t>(CodeDrawer::kRunBytes / lineBytes, 1);
    const std::int64_t total = std::min(count, kept());
    std::int64_t written = 0;
    std::int64_t tries = 0;
    while (written < total && tries < m_tries) {
        const std::size_t run =
            std::min<std::size_t>(runLimit, static_cast<std::size_t>(total - written));
        char *const first = file.claim(run * lineBytes);
        if (!first)
            break;
        char *next = first;
        for (std::size_t made = 0; made < run && tries < m_tries; ++tries) {
            if (m_codes->remove(drawer.draw(next))) {
                next = putLineEnd(next + m_length);
                ++made;
            }
        }
        file.commit(static_cast<std::size_t>(next - first));
        written += (next - first) / static_cast<std::ptrdiff_t>(lineBytes);
        if (!progress.advance(written))
            break;
    }
    return written;
}
