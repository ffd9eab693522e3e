#ifndef UNIQUE_CODES_H
#define UNIQUE_CODES_H

#include "code_shape.h"
#include "key_set.h"
#include "large_array.h"
#include "progress_report.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

class CandidateCodes;
class CodeFile;
class KeyInserter;
class RandomSource;

// Makes codes of one shape that stand neither in the file nor twice in the
// batch. Three ways, chosen up front:
// - while at most half of the codes of the shape would be taken by the end
//   of the batch, codes are drawn at random and kept when their 64-bit hash
//   is not in a set yet; a draw is then fresh at least half of the time,
//   and a false match only costs a redraw. The set holds the file's codes
//   and the batch's;
// - or, when that takes much less memory, as for a batch far smaller than
//   the file, the batch's codes are drawn first, into a set of their own,
//   and the file's lines are looked up in it (see CandidateCodes);
// - otherwise, for small shapes, a bitmap over all codes of the shape marks
//   the taken ones, and the batch's codes are a uniform random sample of the
//   free ones, so a nearly full or exhausted shape costs no more than one
//   pass over it.
class UniqueCodes
{
public:
    // existingBound: the most lines of this shape the file can hold.
    UniqueCodes(const CodeShape &shape, std::int64_t existingBound, std::int64_t count);
    ~UniqueCodes();

    // Memory the uniqueness test needs, known before anything is allocated.
    std::int64_t memoryNeeded() const { return m_memoryNeeded; }
    // Fewest codes the batch will write, whatever the file holds.
    std::int64_t fewestWritten() const { return m_fewestWritten; }

    // Makes ready for a reading of the file: prepares the memory, or draws
    // the codes to be checked. random gives the secret that a set's layout
    // is drawn from. Calls tick now and then; false when tick asked to stop.
    bool prepare(RandomSource &random, const std::function<bool()> &tick);
    // Takes in the lines of the file; call endOfExisting after the last.
    void addExisting(std::string_view line);
    // False when the file is to be read once more, after prepare: codes
    // drawn before the reading were in the file, and those drawn in their
    // place are to be checked in turn.
    bool endOfExisting();
    // Codes that the batch can write, capped at int64 max: those of the
    // shape that stand nowhere yet, or, drawn first, those not in the file.
    std::int64_t freeCodes() const;

    // Writes count fresh codes (count <= freeCodes()); returns how many
    // were written before a write failed or progress asked to stop.
    std::int64_t write(CodeFile &file, RandomSource &random, std::int64_t count,
                       ProgressReport &progress);

private:
    std::int64_t writeDrawn(CodeFile &file, RandomSource &random, std::int64_t count,
                            ProgressReport &progress);
    std::int64_t writeSampled(CodeFile &file, RandomSource &random, std::int64_t count,
                              ProgressReport &progress);
    LargeArray<std::uint64_t> sampleFreeKeys(RandomSource &random, std::int64_t count) const;

    CodeShape m_shape;
    bool m_useBitmap = false;
    std::int64_t m_setSize = 0;
    std::int64_t m_existingRoom = 0;
    std::int64_t m_memoryNeeded = 0;
    std::int64_t m_fewestWritten = 0;
    std::unique_ptr<KeySet> m_set;
    std::unique_ptr<KeyInserter> m_inserter;
    std::unique_ptr<CandidateCodes> m_candidates;
    LargeArray<std::uint64_t> m_bitmap;
    std::uint64_t m_takenInBitmap = 0;
};

#endif
