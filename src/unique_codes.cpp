#include "unique_codes.h"

#include "candidate_codes.h"
#include "code_drawer.h"
#include "code_file.h"
#include "key_inserter.h"
#include "line_end.h"
#include "line_hash.h"
#include "random_source.h"
#include "saturating.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>

namespace
{

constexpr std::int64_t kMaxInt = std::numeric_limits<std::int64_t>::max();
// A bitmap over more codes than this would be too large to be worth it.
constexpr std::uint64_t kBitmapMaxSpace = std::uint64_t(1) << 32;
// A set this large no longer fits the caches: it is split in two parts, one
// for a second thread, when there is a second processor.
constexpr std::int64_t kSecondThreadFrom = std::int64_t(1) << 20;
// The second thread only inserts, while the first also reads the file or
// draws the codes: its part is the larger.
constexpr double kSecondThreadShare = 0.8;

std::int64_t capped(std::uint64_t value)
{
    return value > std::uint64_t(kMaxInt) ? kMaxInt : std::int64_t(value);
}

} // namespace

UniqueCodes::UniqueCodes(const CodeShape &shape, std::int64_t existingBound, std::int64_t count)
    : m_shape(shape)
{
    const std::int64_t space = shape.isPackable() ? capped(shape.codeSpace()) : kMaxInt;
    const std::int64_t newCodes = std::min(count, space);
    m_fewestWritten = std::min(count, std::max<std::int64_t>(space - existingBound, 0));
    m_useBitmap = shape.isPackable() && shape.codeSpace() <= kBitmapMaxSpace &&
                  saturatingAdd(existingBound, newCodes) > space / 2;
    if (m_useBitmap) {
        // The bitmap, and the sample of free codes before it is shuffled.
        m_memoryNeeded = saturatingAdd((space + 63) / 64 * 8, saturatingMultiply(newCodes, 8));
    } else {
        m_setSize = saturatingAdd(existingBound, newCodes);
        m_existingRoom = existingBound;
        m_memoryNeeded = KeySet::bytesFor(m_setSize);
        const std::int64_t drawFirstMemory =
            CandidateCodes::memoryFor(shape, existingBound, newCodes);
        // Drawing first is one thread's work, and a set of the file's codes
        // two threads': it must save much memory to be worth it.
        if (m_setSize <= space / 2 && drawFirstMemory <= m_memoryNeeded / 2) {
            m_candidates = std::make_unique<CandidateCodes>(shape, existingBound, newCodes);
            m_memoryNeeded = drawFirstMemory;
        }
    }
}

bool UniqueCodes::prepare(RandomSource &random, const std::function<bool()> &tick)
{
    if (m_useBitmap) {
        m_bitmap = LargeArray<std::uint64_t>((m_shape.codeSpace() + 63) / 64);
        return true;
    }
    if (m_candidates)
        return m_candidates->draw(random, tick);
    const bool split = m_setSize >= kSecondThreadFrom && std::thread::hardware_concurrency() > 1;
    m_set = std::make_unique<KeySet>(m_setSize, split ? kSecondThreadShare : 0.0);
    m_inserter = std::make_unique<KeyInserter>(*m_set, random.nextWord());
    return m_inserter->prepare(tick);
}

UniqueCodes::~UniqueCodes() = default;

void UniqueCodes::addExisting(std::string_view line)
{
    // Lines are not checked against the shape here: one that is no code of
    // it matches a code drawn only by chance, and then costs a spare code.
    if (m_candidates) {
        m_candidates->check(line);
        return;
    }
    if (!m_shape.matches(line))
        return;
    if (m_useBitmap) {
        const std::uint64_t key = m_shape.packedKeyOf(line);
        std::uint64_t &word = m_bitmap[key / 64];
        const std::uint64_t bit = std::uint64_t(1) << (key % 64);
        m_takenInBitmap += (word & bit) ? 0 : 1;
        word |= bit;
        return;
    }
    // More lines than the bound only if the file changed since it was
    // counted: the set has no room for them.
    if (m_existingRoom == 0)
        return;
    --m_existingRoom;
    m_inserter->add(LineHash::of(line));
}

bool UniqueCodes::endOfExisting()
{
    if (m_candidates)
        return m_candidates->endOfFile();
    if (m_inserter)
        m_inserter->finish();
    return true;
}

std::int64_t UniqueCodes::freeCodes() const
{
    if (m_candidates)
        return m_candidates->kept();
    if (!m_shape.isPackable())
        return kMaxInt;
    const std::uint64_t taken = m_useBitmap ? m_takenInBitmap : std::uint64_t(m_set->size());
    return capped(m_shape.codeSpace() - taken);
}

std::int64_t UniqueCodes::write(CodeFile &file, RandomSource &random, std::int64_t count,
                                ProgressReport &progress)
{
    if (m_candidates)
        return m_candidates->write(file, count, progress);
    return m_useBitmap ? writeSampled(file, random, count, progress)
                       : writeDrawn(file, random, count, progress);
}

std::int64_t UniqueCodes::writeDrawn(CodeFile &file, RandomSource &random, std::int64_t count,
                                     ProgressReport &progress)
{
    // With the inserter's second thread, two processors are busy: a third
    // thread making symbols would only take turns with them.
    const bool symbolThread = !m_inserter->hasWorker() || std::thread::hardware_concurrency() > 2;
    CodeDrawer drawer(m_shape, random, count, symbolThread);
    const std::size_t length = static_cast<std::size_t>(m_shape.lineLength());
    const std::size_t lineBytes = length + kLineEndSize;
    const std::size_t runLimit =
        std::clamp<std::size_t>(CodeDrawer::kRunBytes / lineBytes, 1, KeyInserter::kRunSize);
    // The runs drawn before this one wait in the write buffer, uncommitted,
    // until the inserter has looked up their keys while the next ones were
    // drawn: the oldest is taken once as many are in flight as the inserter
    // takes, so that either thread may run ahead of the other a little.
    // Lines of each run in flight, oldest first.
    std::array<std::size_t, KeyInserter::kInFlight> runs{};
    std::size_t oldest = 0;
    std::size_t waiting = 0; // lines of all the runs in flight

    std::int64_t written = 0;
    while (written < count) {
        const std::size_t run =
            std::min<std::size_t>(runLimit, static_cast<std::size_t>(count - written) - waiting);
        const std::size_t waitingBytes = waiting * lineBytes;
        char *const first = file.claim(waitingBytes + run * lineBytes, waitingBytes);
        if (!first)
            break;
        if (run > 0) {
            char *next = first + waitingBytes;
            std::uint64_t *const keys = m_inserter->nextRun();
            for (std::size_t code = 0; code < run; ++code) {
                keys[code] = drawer.draw(next);
                next = putLineEnd(next + length);
            }
            runs[(oldest + m_inserter->inFlight()) % KeyInserter::kInFlight] = run;
            m_inserter->submit(run);
            waiting += run;
        }
        if (m_inserter->inFlight() < KeyInserter::kInFlight && run > 0)
            continue;
        // Keep the oldest run's codes that are new, closing the gaps that
        // taken ones leave; a later run draws again for those.
        const std::size_t oldestLines = runs[oldest];
        const bool *const fresh = m_inserter->collect();
        char *kept = first;
        for (std::size_t code = 0; code < oldestLines; ++code) {
            if (!fresh[code])
                continue;
            const char *line = first + code * lineBytes;
            if (kept != line)
                std::memmove(kept, line, lineBytes);
            kept += lineBytes;
        }
        if (kept != first + oldestLines * lineBytes)
            std::memmove(kept, first + oldestLines * lineBytes,
                         (waiting - oldestLines) * lineBytes);
        file.commit(static_cast<std::size_t>(kept - first));
        written += (kept - first) / static_cast<std::ptrdiff_t>(lineBytes);
        oldest = (oldest + 1) % KeyInserter::kInFlight;
        waiting -= oldestLines;
        if (!progress.advance(written))
            break;
    }
    return written;
}

std::int64_t UniqueCodes::writeSampled(CodeFile &file, RandomSource &random, std::int64_t count,
                                       ProgressReport &progress)
{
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
    std::uint64_t left = m_shape.codeSpace() - m_takenInBitmap;
    for (std::uint64_t key = 0; key < m_shape.codeSpace() && wanted > 0; ++key) {
        if (m_bitmap[key / 64] & (std::uint64_t(1) << (key % 64)))
            continue;
        if (random.uniform(left) < wanted) {
            keys[taken++] = key;
            --wanted;
        }
        --left;
    }
    for (std::size_t i = taken; i > 1; --i)
        std::swap(keys[i - 1], keys[random.uniform(i)]);
    return keys;
}
