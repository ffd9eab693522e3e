// Benchmarks of the batch engine's parts. Each checks what it measures once
// before timing it.
#include "alphabets.h"
#include "code_file.h"
#include "code_shape.h"
#include "key_inserter.h"
#include "key_set.h"
#include "random_source.h"
#include "symbol_pair_draw.h"
#include "symbol_stream.h"
#include "unique_codes.h"

#include <absl/container/flat_hash_set.h>
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <vector>

namespace
{

RandomSource::Key benchKey()
{
    RandomSource::Key key{};
    key[0] = 42;
    return key;
}

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "benchmark self-check failed: %s\n", what);
        std::abort();
    }
}

// Current folder set to a fresh temporary folder for the benchmark's life.
class TemporaryCurrentFolder
{
public:
    TemporaryCurrentFolder() : m_previous(QDir::currentPath())
    {
        check(m_folder.isValid() && QDir::setCurrent(m_folder.path()), "temporary folder");
    }
    ~TemporaryCurrentFolder() { QDir::setCurrent(m_previous); }
    void removeCodeFile() { QFile::remove(CodeFile::fileName()); }

private:
    QTemporaryDir m_folder;
    QString m_previous;
};

// Pairs of letters and digits from 64 KB of random bytes, by table lookup
// or, where the processor has it, with AVX-512.
void BM_SymbolPairDraw(benchmark::State &state)
{
    buildAlphabets();
    const auto implementation = state.range(0) != 0 ? SymbolPairDraw::Implementation::Fastest
                                                    : SymbolPairDraw::Implementation::Portable;
    const SymbolPairDraw draw(All.constData(), unsigned(All.size()), implementation);
    const SymbolPairDraw reference(All.constData(), unsigned(All.size()),
                                   SymbolPairDraw::Implementation::Portable);
    RandomSource random(benchKey());
    std::vector<std::uint8_t> bytes(64 * 1024);
    for (auto &byte : bytes)
        byte = std::uint8_t(random.nextWord());
    const std::size_t values = bytes.size() / 2;
    std::vector<char> out(bytes.size());
    std::vector<char> expected(bytes.size());
    const std::size_t symbols = draw.fill(bytes.data(), values, out.data());
    check(symbols == reference.fill(bytes.data(), values, expected.data()) &&
              std::equal(out.begin(), out.begin() + symbols, expected.begin()),
          "same pairs as the table");

    for (auto _ : state) {
        benchmark::DoNotOptimize(draw.fill(bytes.data(), values, out.data()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * values);
}
BENCHMARK(BM_SymbolPairDraw)->Arg(0)->Arg(1);

void BM_SymbolStream(benchmark::State &state)
{
    buildAlphabets();
    const QByteArray *alphabets[] = {&num, &alpha, &All};
    const QByteArray &alphabet = *alphabets[state.range(0)];
    const bool secondThread = state.range(1) != 0;
    RandomSource random(benchKey());
    SymbolStream stream(random, alphabet,
                        secondThread ? std::numeric_limits<std::int64_t>::max() : 0);
    std::vector<char> symbols(1 << 20);
    stream.copy(symbols.data(), symbols.size());
    for (const char symbol : alphabet)
        check(std::count(symbols.begin(), symbols.end(), symbol) > 0, "every symbol drawn");

    for (auto _ : state) {
        // As codes take them: 16 at a time.
        for (std::size_t at = 0; at < symbols.size(); at += 16)
            stream.copy(symbols.data() + at, 16);
        benchmark::DoNotOptimize(symbols.data());
    }
    state.SetItemsProcessed(state.iterations() * symbols.size());
}
// Wall-clock rates: these use a second thread, or wait for the disk.
BENCHMARK(BM_SymbolStream)->ArgsProduct({{0, 1, 2}, {0, 1}})->UseRealTime();

std::vector<std::uint64_t> randomKeys(std::size_t count)
{
    RandomSource random(benchKey());
    std::vector<std::uint64_t> keys(count);
    for (auto &key : keys)
        key = random.nextWord();
    return keys;
}

constexpr std::size_t kSetKeys = 10000000;

void BM_KeySetInsert(benchmark::State &state)
{
    const std::vector<std::uint64_t> keys = randomKeys(kSetKeys);
    for (auto _ : state) {
        KeySet set(kSetKeys);
        // As the batch does: prefetch a run, then insert it.
        for (std::size_t i = 0; i < keys.size(); i += 32) {
            const std::size_t end = std::min(keys.size(), i + 32);
            for (std::size_t j = i; j < end; ++j)
                set.prefetch(keys[j]);
            for (std::size_t j = i; j < end; ++j)
                set.insert(keys[j]);
        }
        check(set.size() == std::int64_t(kSetKeys) && !set.insert(keys[12345]), "key set");
    }
    state.SetItemsProcessed(state.iterations() * kSetKeys);
}
BENCHMARK(BM_KeySetInsert)->Unit(benchmark::kMillisecond);

// The batch's way for large sets: runs handed to an inserter, which gives
// the second part of a split set (arg: its share in percent) to a second
// thread.
void BM_KeyInserterInsert(benchmark::State &state)
{
    const std::vector<std::uint64_t> keys = randomKeys(kSetKeys);
    const double secondPart = double(state.range(0)) / 100;
    for (auto _ : state) {
        KeySet set(kSetKeys, secondPart);
        {
            KeyInserter inserter(set, 42);
            inserter.prepare([] { return true; });
            for (const std::uint64_t key : keys)
                inserter.add(key);
            inserter.finish();
        }
        check(set.parts() == (secondPart > 0 ? 2u : 1u) && set.size() == std::int64_t(kSetKeys),
              "inserter");
    }
    state.SetItemsProcessed(state.iterations() * kSetKeys);
}
BENCHMARK(BM_KeyInserterInsert)->Arg(0)->Arg(80)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AbslFlatHashSetInsert(benchmark::State &state)
{
    const std::vector<std::uint64_t> keys = randomKeys(kSetKeys);
    for (auto _ : state) {
        absl::flat_hash_set<std::uint64_t> set;
        set.reserve(kSetKeys);
        for (const std::uint64_t key : keys)
            set.insert(key);
        check(set.size() == kSetKeys && !set.insert(keys[12345]).second, "absl set");
    }
    state.SetItemsProcessed(state.iterations() * kSetKeys);
}
BENCHMARK(BM_AbslFlatHashSetInsert)->Unit(benchmark::kMillisecond);

void BM_FileWrite(benchmark::State &state)
{
    TemporaryCurrentFolder folder;
    const std::size_t lines = 1000000;
    const char line[] = "ABCDEFGHIJ123456\n";
    auto writeLines = [&] {
        CodeFile file;
        check(file.open(1000) == CodeFile::OpenResult::Opened, "open");
        for (std::size_t i = 0; i < lines; ++i) {
            char *out = file.claim(sizeof line - 1);
            std::memcpy(out, line, sizeof line - 1);
            file.commit(sizeof line - 1);
        }
        check(file.flushAndSync(), "write");
    };
    writeLines();
    check(QFile(CodeFile::fileName()).size() == qint64(lines * (sizeof line - 1)), "file size");
    for (auto _ : state) {
        folder.removeCodeFile();
        writeLines();
    }
    state.SetBytesProcessed(state.iterations() * lines * (sizeof line - 1));
}
BENCHMARK(BM_FileWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// Appends count unique codes to Code.txt, as a batch into a new file does.
void writeFreshCodes(const CodeShape &shape, RandomSource &random, std::int64_t count)
{
    const ProgressCallback none;
    ProgressReport noProgress(none, count);
    CodeFile file;
    check(file.open(1000) == CodeFile::OpenResult::Opened, "open");
    UniqueCodes codes(shape, 1, count);
    check(codes.prepare(random, [] { return true; }), "prepare");
    codes.endOfExisting();
    check(codes.write(file, random, count, noProgress) == count, "written");
    check(file.flushAndSync(), "write");
}

// Whole uniqueness engine: draws, code building, the key set and the file.
void BM_UniqueCodes(benchmark::State &state)
{
    buildAlphabets();
    TemporaryCurrentFolder folder;
    RandomSource random(benchKey());
    const std::int64_t count = state.range(0);
    const CodeShape shape = CodeShape::plain(All, 16);
    auto writeCodes = [&] { writeFreshCodes(shape, random, count); };
    writeCodes();
    check(QFile(CodeFile::fileName()).size() == count * 17, "file size");
    for (auto _ : state) {
        folder.removeCodeFile();
        writeCodes();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_UniqueCodes)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading a file of codes before a batch: of one code, looked up among the
// batch's codes drawn first, or of as many codes as the file holds, whose
// set takes in the file's codes.
void BM_ReadExisting(benchmark::State &state)
{
    buildAlphabets();
    TemporaryCurrentFolder folder;
    RandomSource random(benchKey());
    const std::int64_t lines = 1000000;
    const CodeShape shape = CodeShape::plain(All, 16);
    writeFreshCodes(shape, random, lines);
    for (auto _ : state) {
        CodeFile file;
        check(file.open(1000) == CodeFile::OpenResult::Opened, "open");
        UniqueCodes codes(shape, lines + 1, state.range(0));
        check(codes.prepare(random, [] { return true; }), "prepare");
        check(file.readExistingLines([&](std::string_view line) { codes.addExisting(line); },
                                     std::size_t(shape.lineLength()),
                                     ProgressCallback()) == CodeFile::ReadResult::Done,
              "read");
        check(codes.endOfExisting(), "no code found in the file");
        check(codes.freeCodes() >= state.range(0), "free codes");
    }
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_ReadExisting)->Arg(1)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
