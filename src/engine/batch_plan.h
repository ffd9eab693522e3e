// The one decision of how a batch makes its codes.
#ifndef BATCH_PLAN_H
#define BATCH_PLAN_H

#include "permuted_codes.h"

#include <cstdint>
#include <memory>

class CodeShape;
class CodeSource;
class RandomSource;

// How a batch makes its codes, decided before any is written from the
// shape, the count, a bound on the file's lines of the shape and the
// memory at hand.
struct BatchPlan {
    enum class Strategy {
        Fixed,   // no drawn symbol: every code alike
        Sampled, // fewer codes than FF1 allows: a sample of the whole space
        Permuted // the images of 0, 1, 2, ... under FF1
    };
    Strategy strategy = Strategy::Fixed;
    std::int64_t memory = 0; // what the strategy allocates, in bytes
    bool fitsInMemory = true;
    std::int64_t fewestWritten = 0; // whatever the file holds
    bool readsFile = false;         // whether the file's lines are read at all
    // The bound came from the file's size and is too loose to size the
    // memory by: the line ends are to be counted and the batch planned again.
    bool countLinesFirst = false;
    // Permuted: its symbols, reach and memory, and the second thread's work
    // when there is a second processor.
    PermutedCodes::Settings permuted;
};

// boundFromSize: existingBound is the file's size over the shortest line,
// not a count of its lines.
BatchPlan planBatch(const CodeShape &shape, std::int64_t count, std::int64_t existingBound,
                    bool boundFromSize, std::int64_t memoryAtHand);

// The plan's strategy, its memory allocated and its key drawn from random.
std::unique_ptr<CodeSource> makeCodeSource(const CodeShape &shape, const BatchPlan &plan,
                                           RandomSource &random);

#endif
