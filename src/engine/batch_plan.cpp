// The one decision of how a batch makes its codes: strategy, memory, threads.
#include "batch_plan.h"

#include "code_shape.h"
#include "fixed_codes.h"
#include "index_bitmap.h"
#include "sampled_codes.h"
#include "saturating.h"
#include "symbol_stream.h"

#include <algorithm>
#include <thread>

namespace
{

// Memory for the file's codes past which a bound from the file's size is
// replaced by a count of its lines before the batch is sized.
constexpr std::int64_t kCountLinesFrom = std::int64_t(64) << 20;

// radix^digits, capped at int64 max.
std::uint64_t cappedPower(std::int64_t radix, std::int64_t digits)
{
    std::int64_t value = 1;
    for (std::int64_t i = 0; i < digits; ++i)
        value = saturatingMultiply(value, radix);
    return std::uint64_t(value);
}

} // namespace

BatchPlan planBatch(const CodeShape &shape, std::int64_t count, std::int64_t existingBound,
                    bool boundFromSize, std::int64_t memoryAtHand)
{
    BatchPlan plan;
    const unsigned radix = static_cast<unsigned>(shape.alphabet().size());
    const std::int64_t symbols = shape.symbolCount();
    if (symbols == 0) {
        plan.strategy = BatchPlan::Strategy::Fixed;
        plan.fewestWritten = count;
        return plan;
    }
    // A second processor maps the file's codes back beside the reading,
    // enciphers beside the writing when there are chunks enough to share, and
    // draws the symbols after the permuted ones when there are many.
    const bool secondProcessor = std::thread::hardware_concurrency() > 1;
    if (shape.isPackable() && symbols <= Ff1::maxDigits(radix) &&
        !Ff1::domainAllowed(radix, static_cast<int>(symbols))) {
        plan.strategy = BatchPlan::Strategy::Sampled;
        const std::int64_t space = std::int64_t(shape.codeSpace());
        plan.fewestWritten = std::min(count, std::max<std::int64_t>(space - existingBound, 0));
        plan.memory = SampledCodes::memoryNeeded(shape, count);
    } else {
        plan.strategy = BatchPlan::Strategy::Permuted;
        plan.permuted.permutedSymbols =
            static_cast<int>(std::min<std::int64_t>(symbols, Ff1::maxDigits(radix)));
        const std::uint64_t domain = cappedPower(radix, plan.permuted.permutedSymbols);
        plan.permuted.reach =
            std::min<std::uint64_t>(domain, std::uint64_t(saturatingAdd(count, existingBound)));
        plan.fewestWritten =
            std::min(count, std::max<std::int64_t>(std::int64_t(domain) - existingBound, 0));
        // A new or empty file has nothing to skip.
        plan.permuted.bitmapBits = existingBound > 0 ? plan.permuted.reach : 0;
        plan.memory = IndexBitmap::bytesFor(plan.permuted.bitmapBits);
        plan.permuted.mapBackBeside = secondProcessor;
        plan.permuted.encipherBeside =
            secondProcessor && PermutedCodes::worthEncipheringBeside(count);
        plan.permuted.drawBeside =
            secondProcessor && SymbolStream::worthThreading(saturatingMultiply(
                                   count, symbols - plan.permuted.permutedSymbols));
    }
    plan.readsFile = existingBound > 0;
    plan.fitsInMemory = plan.memory <= memoryAtHand;
    // A bound from the size alone is far too large for a file of long
    // lines: when it would take much memory, or more than there is, the
    // lines are counted first.
    plan.countLinesFirst =
        boundFromSize && plan.readsFile && (plan.memory > kCountLinesFrom || !plan.fitsInMemory);
    return plan;
}

std::unique_ptr<CodeSource> makeCodeSource(const CodeShape &shape, const BatchPlan &plan,
                                           RandomSource &random)
{
    switch (plan.strategy) {
    case BatchPlan::Strategy::Fixed:
        return std::make_unique<FixedCodes>(std::size_t(shape.lineLength()));
    case BatchPlan::Strategy::Sampled:
        return std::make_unique<SampledCodes>(shape, random);
    case BatchPlan::Strategy::Permuted:
        break;
    }
    return std::make_unique<PermutedCodes>(shape, plan.permuted, random);
}
