#ifndef CANDIDATE_CODES_H
#define CANDIDATE_CODES_H

#include "code_shape.h"
#include "key_set.h"
#include "line_hash.h"
#include "prefetch.h"
#include "random_source.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class CodeFile;
class ProgressReport;

// A batch's codes drawn before the file is read, then checked against its
// lines. For a batch far smaller than the file this is the cheaper way: a
// set of the batch's codes is small enough to stay in the cache while the
// file streams past it, where a set of the file's codes takes memory and a
// cache miss for each of them.
//
// Only the codes' hashes are kept: the codes are drawn from a keystream of
// their own, drawn once more when written. A few more are drawn than are
// wanted, so that those found in the file can be dropped; should too few be
// left, all are drawn anew and the file read again.
class CandidateCodes
{
public:
    // count codes are wanted; the file holds at most existingBound lines,
    // and together they take at most half of the codes of the shape. The
    // bound only sizes the spare draws: one too low costs more readings,
    // never a code that stands in the file.
    CandidateCodes(const CodeShape &shape, std::int64_t existingBound, std::int64_t count);
    ~CandidateCodes();

    static std::int64_t memoryFor(const CodeShape &shape, std::int64_t existingBound,
                                  std::int64_t count);

    // Draws the codes for the next reading of the file, with random keying
    // their keystream. Calls tick now and then; false when tick asked to stop.
    bool draw(RandomSource &random, const std::function<bool()> &tick);
    // A line of the file.
    void check(std::string_view line)
    {
        if (line.size() != m_length)
            return;
        const std::uint64_t hash = LineHash::of(line);
        prefetch(&m_filter[filterWord(hash)]);
        m_lines[m_lineCount++] = hash;
        if (m_lineCount == m_lines.size())
            filterLines(kGroup);
    }
    // After the file's last line; false when too few codes drawn are not in
    // the file, and draw and the reading must come again.
    bool endOfFile();
    // Codes drawn and not found in the file.
    std::int64_t kept() const { return m_drawn - m_found; }
    // Writes the codes kept, at most count, in the order drawn; returns how
    // many were written before a write failed or progress asked to stop.
    std::int64_t write(CodeFile &file, std::int64_t count, ProgressReport &progress);

private:
    // Codes to draw so that count are left, all but never, once those found
    // in the file are dropped.
    std::int64_t drawsFor(std::int64_t count) const;
    // Two bits of one word of the filter.
    std::size_t filterWord(std::uint64_t hash) const
    {
        return static_cast<std::size_t>(((hash & 0xFFFFFFFFu) * m_filter.size()) >> 32);
    }
    static std::uint64_t filterBits(std::uint64_t hash)
    {
        return (std::uint64_t(1) << (hash >> 58)) | (std::uint64_t(1) << ((hash >> 52) & 63));
    }
    // Passes the first count lines through the filter, and those that
    // pass on to the set.
    void filterLines(std::size_t count);
    // Looks up the first count lines pending.
    void checkPending(std::size_t count);

    CodeShape m_shape;
    std::size_t m_length;
    std::int64_t m_count;
    std::int64_t m_existingBound;
    std::int64_t m_draws;
    // Codes drawn: new to the batch, and all, repeats included.
    std::int64_t m_drawn = 0;
    std::int64_t m_tries = 0;
    std::int64_t m_found = 0;
    RandomSource::Key m_key{};
    // The codes not yet found in the file nor written.
    std::unique_ptr<KeySet> m_codes;
    // A few bits for each code drawn, in a filter small enough for the
    // nearest caches: most lines that are none of the codes find a bit
    // unset there and are not looked up in the set at all. On small pages,
    // as it is far smaller than a large one.
    std::vector<std::uint64_t> m_filter;
    // A line's word of the filter, then its bucket of the set, is asked
    // for a group of lines before it is looked at, so that the cache misses
    // overlap.
    static constexpr std::size_t kGroup = 32;
    std::array<std::uint64_t, 2 * kGroup> m_lines;
    std::size_t m_lineCount = 0;
    std::array<std::uint64_t, 2 * kGroup> m_pending;
    std::size_t m_pendingCount = 0;
};

#endif
