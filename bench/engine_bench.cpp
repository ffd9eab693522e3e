// Benchmarks of the batch engine's parts. Each checks what it measures once
// before timing it.
#include "alphabets.h"
#include "batch_plan.h"
#include "code_file.h"
#include "code_index.h"
#include "code_shape.h"
#include "code_source.h"
#include "code_writer.h"
#include "ff1.h"
#include "file_redeemer.h"
#include "ledger_file.h"
#include "random_source.h"
#include "symbol_pair_draw.h"
#include "symbol_stream.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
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
    const auto instructions = state.range(0) != 0 ? SymbolPairDraw::Instructions::Fastest
                                                  : SymbolPairDraw::Instructions::Portable;
    const SymbolPairDraw draw(All.constData(), unsigned(All.size()), instructions);
    const SymbolPairDraw reference(All.constData(), unsigned(All.size()),
                                   SymbolPairDraw::Instructions::Portable);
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
    const QByteArray *alphabets[] = {&num, &alpha, &All};
    const QByteArray &alphabet = *alphabets[state.range(0)];
    const bool secondThread = state.range(1) != 0;
    RandomSource random(benchKey());
    SymbolStream stream(random, alphabet, secondThread);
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

// New Aes128s capped at one set of instructions for a benchmark, which is
// labelled with it; the cap lifted at its end. Skipped where the processor
// lacks them.
class InstructionsCap
{
public:
    InstructionsCap(benchmark::State &state, Aes128::Instructions way)
        : m_state(state), m_held(Aes128::fastestInstructions() <= way)
    {
        if (m_held)
            Aes128::limitTo(way);
        else
            state.SkipWithError("this processor lacks the instructions");
    }
    ~InstructionsCap()
    {
        if (!m_held)
            return;
        const char *ways[] = {"vector AES", "256-bit vector AES", "AES-NI", "libgcrypt"};
        m_state.SetLabel(ways[int(Aes128::instructions())]);
        Aes128::limitTo(Aes128::Instructions::Vector512);
    }
    bool held() const { return m_held; }

private:
    benchmark::State &m_state;
    const bool m_held;
};

// AES alone, blocks in a row: what the AES unit gives each set of instructions,
// beside which FF1's rounds (ten blocks a code) are measured.
void BM_Aes(benchmark::State &state)
{
    const auto way = Aes128::Instructions(state.range(0));
    const InstructionsCap cap(state, way);
    if (!cap.held())
        return;
    const Aes128 aes(Aes128::Key{7});
    std::vector<std::uint8_t> blocks(1024 * Aes128::kBlockSize);
    for (std::size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = std::uint8_t(i);
    // The same blocks as libgcrypt's, before timing.
    std::vector<std::uint8_t> expected = blocks;
    Aes128::limitTo(Aes128::Instructions::Library);
    Aes128(Aes128::Key{7}).encrypt(expected.data(), expected.data(), 1024);
    Aes128::limitTo(way);
    aes.encrypt(blocks.data(), blocks.data(), 1024);
    check(blocks == expected, "enciphered");
    for (auto _ : state) {
        aes.encrypt(blocks.data(), blocks.data(), 1024);
        benchmark::DoNotOptimize(blocks.data());
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_Aes)->DenseRange(0, 3);

// The permutation of the codes of section 4, length 16, 1024 at a time as
// the batch takes them: first arg 0 enciphers, 1 deciphers; second arg the
// way to AES (0 and 1 the 512- and 256-bit vector instructions, 2 AES-NI,
// 3 libgcrypt).
void BM_Ff1(benchmark::State &state)
{
    const InstructionsCap cap(state, Aes128::Instructions(state.range(1)));
    if (!cap.held())
        return;
    const Ff1 ff1(Aes128::Key{7}, 36, 16);
    const bool decrypt = state.range(0) != 0;
    std::vector<Ff1::Halves> values(1024);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = {0, i};
    ff1.encrypt(values.data(), values.size());
    ff1.decrypt(values.data(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        check(values[i].a == 0 && values[i].b == i, "deciphered");
    for (auto _ : state) {
        if (decrypt)
            ff1.decrypt(values.data(), values.size());
        else
            ff1.encrypt(values.data(), values.size());
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * values.size());
}
BENCHMARK(BM_Ff1)->ArgsProduct({{0, 1}, {0, 1, 2, 3}});

void BM_FileWrite(benchmark::State &state)
{
    TemporaryCurrentFolder folder;
    const std::size_t lines = 1000000;
    const char line[] = "ABCDEFGHIJ123456\n";
    auto writeLines = [&] {
        CodeFile file;
        check(file.open(1000) == Outcome::Done, "open");
        // A batch's writes: a megabyte of lines at a time.
        const std::size_t perWrite = (std::size_t(1) << 20) / (sizeof line - 2 + kLineEndSize);
        for (std::size_t i = 0; i < lines; i += perWrite) {
            const auto fill = [&](char *out, std::size_t count) {
                for (std::size_t j = 0; j < count; ++j) {
                    std::memcpy(out, line, sizeof line - 2);
                    out = putLineEnd(out + sizeof line - 2);
                }
            };
            check(file.appendLines(std::min(perWrite, lines - i), sizeof line - 2, fill), "append");
        }
        check(file.finish(), "write");
    };
    writeLines();
    check(QFile(CodeFile::fileName()).size() == qint64(lines * (sizeof line - 2 + kLineEndSize)),
          "file size");
    for (auto _ : state) {
        folder.removeCodeFile();
        writeLines();
    }
    state.SetBytesProcessed(state.iterations() * lines * (sizeof line - 2 + kLineEndSize));
}
BENCHMARK(BM_FileWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// Appends count unique codes to Code.txt, as a batch into a new file does.
void writeFreshCodes(const CodeShape &shape, RandomSource &random, std::int64_t count)
{
    const ProgressCallback none;
    ProgressReport noProgress(none, nullptr, count, 0);
    CodeFile file;
    check(file.open(1000) == Outcome::Done, "open");
    const BatchPlan plan =
        planBatch(shape, count, 0, false, std::numeric_limits<std::int64_t>::max());
    const std::unique_ptr<CodeSource> codes = makeCodeSource(shape, plan, random);
    std::int64_t written = 0;
    check(writeCodes(file, *codes, count, noProgress, written) == Outcome::Done && written == count,
          "written");
    check(file.finish(), "write");
}

// Whole engine into a new file: the permutation, the codes' text and the file.
void BM_UniqueCodes(benchmark::State &state)
{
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

// Reading a file of a million codes of the shape before a batch of one code
// or of as many as the file holds: each line mapped back to its index.
void BM_ReadExisting(benchmark::State &state)
{
    TemporaryCurrentFolder folder;
    RandomSource random(benchKey());
    const std::int64_t lines = 1000000;
    const CodeShape shape = CodeShape::plain(All, 16);
    writeFreshCodes(shape, random, lines);
    for (auto _ : state) {
        CodeFile file;
        check(file.open(1000) == Outcome::Done, "open");
        const BatchPlan plan = planBatch(shape, state.range(0), lines + 1, false,
                                         std::numeric_limits<std::int64_t>::max());
        const std::unique_ptr<CodeSource> codes = makeCodeSource(shape, plan, random);
        check(file.readExisting(
                  [&](const char *bytes, std::size_t size) { codes->addExistingText(bytes, size); },
                  ProgressCallback(), nullptr) == Outcome::Done,
              "read");
        codes->endOfExisting();
        check(codes->freeCodes() >= state.range(0), "free codes");
    }
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_ReadExisting)->Arg(1)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A file of 10,000,000 codes of 16 letters and digits in the current
// folder, and its first 100,000 codes.
QStringList writeTenMillionCodes()
{
    RandomSource random(benchKey());
    {
        // Codes stand under a batch's header.
        QFile header(CodeFile::fileName());
        check(header.open(QIODevice::WriteOnly) && header.write("===2026-12-17-10-00-00===\n") > 0,
              "header");
    }
    writeFreshCodes(CodeShape::plain(All, 16), random, 10000000);
    QFile file(CodeFile::fileName());
    check(file.open(QIODevice::ReadOnly), "open");
    file.readLine(); // the header
    QStringList codes;
    for (int i = 0; i < 100000; ++i)
        codes << QString::fromLatin1(file.readLine().trimmed());
    return codes;
}

// Redeems a different code of codes at each call, each record synced.
void redeemEach(benchmark::State &state, Redeemer &redeemer, const QStringList &codes)
{
    int next = 0;
    const auto redeem = [&] {
        std::vector<CodeAnswer> answers;
        QString error;
        check(redeemer.serve({codes[next % codes.size()]}, Redeemer::Action::Redeem, answers,
                             error) == Outcome::Done &&
                  answers.size() == 1 && answers[0].verdict == Verdict::Redeemed,
              "redeemed");
        ++next;
    };
    redeem();
    for (auto _ : state)
        redeem();
}

// The command's answer to one code typed without shape options
// (coupon-codes --redeem CODE): the code found by a pass over a file of
// 10,000,000 codes, and its record synced to the ledger.
void BM_CounterAnswer(benchmark::State &state)
{
    TemporaryCurrentFolder folder;
    const QStringList codes = writeTenMillionCodes();
    FileRedeemer redeemer(CodeFile::fileName(), LedgerFile::besideCodeFile(CodeFile::fileName()),
                          FileRedeemer::Finder::Pass);
    redeemEach(state, redeemer, codes);
}
BENCHMARK(BM_CounterAnswer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The resident memory of this process, in bytes (Linux).
double residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024;
    }
    return 0;
}

// The counter's window opening a file of 10,000,000 codes: its index built
// (the memory it keeps as index_MB).
void BM_CounterWindowStart(benchmark::State &state)
{
    TemporaryCurrentFolder folder;
    writeTenMillionCodes();
    double kept = 0;
    for (auto _ : state) {
        const double before = residentBytes();
        CodeIndex index(CodeFile::fileName());
        check(index.update(1000, nullptr) == Outcome::Done && index.size() == 10000000, "indexed");
        kept = residentBytes() - before;
    }
    state.counters["index_MB"] = kept / 1e6;
}
BENCHMARK(BM_CounterWindowStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The counter's window's answer to one scanned code, as it serves each
// Enter: the index brought up to date, the code found in it among
// 10,000,000, and its record synced to the ledger.
void BM_CounterWindowAnswer(benchmark::State &state)
{
    TemporaryCurrentFolder folder;
    const QStringList codes = writeTenMillionCodes();
    FileRedeemer redeemer(CodeFile::fileName(), LedgerFile::besideCodeFile(CodeFile::fileName()),
                          FileRedeemer::Finder::Index);
    QString error;
    check(redeemer.open(error) == Outcome::Done, "indexed");
    // Each answer brings the index up to date first.
    redeemEach(state, redeemer, codes);
}
BENCHMARK(BM_CounterWindowAnswer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
