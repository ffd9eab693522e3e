// A batch's codes as the images of 0, 1, 2, ... under FF1, and the file's codes mapped back.
#include "permuted_codes.h"

#include "digit_writer.h"
#include "line_end.h"
#include "random_source.h"
#include "symbol_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

PermutedCodes::PermutedCodes(const CodeShape &shape, const Settings &plan, RandomSource &random)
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
    m_reading.chunks.resize(ChunkWorker<Chunk>::kDepth + 1);
    for (Chunk &chunk : m_reading.chunks) {
        if (m_lineHalves->readsText()) {
            // Sixteen bytes are read at each line's start.
            chunk.text.resize(kTextChunk + 16);
            chunk.values.resize(kTextChunk / (m_length + 1) + 1);
        } else {
            chunk.values.resize(kChunk);
        }
        m_reading.free.push_back(&chunk);
    }
    m_filling = m_reading.free.back();
    m_reading.free.pop_back();
}

// The second threads stop before the chunks they work on go.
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

void PermutedCodes::markChunk(Chunk &chunk)
{
    markIndices(chunk.values.data(), chunk.size);
    chunk.size = 0;
}

void PermutedCodes::addExistingText(const char *bytes, std::size_t size)
{
    if (!m_bitmap.allocated())
        return;
    if (!m_lineHalves->readsText()) {
        m_scanner->take(bytes, size);
        return;
    }
    // Short lines of one group: the whole lines go to chunks of text as
    // they are, read in place.
    m_scanner->takeInChunks(bytes, size, kTextChunk, [this](const char *text, std::size_t length) {
        addText(text, length);
    });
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
    Chunk &chunk = *m_filling;
    if (!m_lineHalves->halves(line, chunk.values[chunk.size]))
        return;
    if (++chunk.size == kChunk)
        sendFilling();
}

void PermutedCodes::addText(const char *bytes, std::size_t size)
{
    Chunk &chunk = *m_filling;
    std::memcpy(chunk.text.data(), bytes, size);
    chunk.textSize = size;
    sendFilling();
}

void PermutedCodes::sendFilling()
{
    // Mapped back on the second thread while this one reads on, or here
    // when that thread's queue is full. Only this thread marks.
    Chunk &chunk = *m_filling;
    if (!m_reading.worker && m_mapBackBeside)
        m_reading.worker =
            std::make_unique<ChunkWorker<Chunk>>([this](Chunk &full) { mapBack(full); });
    if (m_reading.worker) {
        collectReader(false);
        if (m_reading.worker->hasRoom()) {
            m_reading.worker->submit(chunk);
            m_filling = m_reading.free.back();
            m_reading.free.pop_back();
            return;
        }
    }
    mapBack(chunk);
    markChunk(chunk);
}

void PermutedCodes::mapBack(Chunk &chunk) const
{
    if (m_lineHalves->readsText()) {
        // The codes of the shape among the chunk's lines, read in place.
        chunk.size = m_lineHalves->read(chunk.text.data(), chunk.textSize, chunk.values.data());
        chunk.textSize = 0;
    }
    m_ff1->decryptBelow(chunk.values.data(), chunk.size, m_reach);
}

void PermutedCodes::collectReader(bool wait)
{
    while (Chunk *done = m_reading.worker->takeDone(wait)) {
        markChunk(*done);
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
    Chunk &rest = *m_filling;
    mapBack(rest);
    markChunk(rest);
    // The reading's chunks are done with.
    m_reading = Pipeline();
    m_filling = nullptr;
}

void PermutedCodes::start(std::int64_t count)
{
    m_count = count;
    // Most codes are nothing but their permuted symbols: then a chunk's lines
    // are made beside its enciphering, on either thread.
    m_onlyPermuted = m_shape.groupCount() == 1 && m_shape.symbolCount() == m_permutedSymbols;
    m_digits = HalvesWriter::make(m_shape.alphabet(), m_permutedSymbols);
    const std::int64_t drawnSymbols = m_shape.symbolCount() - m_permutedSymbols;
    if (drawnSymbols > 0)
        m_rest = std::make_unique<SymbolStream>(m_random, m_shape.alphabet(), m_drawBeside);
    // No more chunks, nor longer ones, than the batch fills.
    const std::size_t chunkLength = std::size_t(std::min<std::int64_t>(count, kChunk));
    const std::size_t chunks = std::size_t(std::min<std::int64_t>(
        ChunkWorker<Chunk>::kDepth + 1, (count + std::int64_t(kChunk) - 1) / std::int64_t(kChunk)));
    m_writing.chunks.resize(chunks);
    for (Chunk &chunk : m_writing.chunks) {
        chunk.values.resize(chunkLength);
        if (m_onlyPermuted)
            chunk.text.resize(kLinesFrom + chunkLength * (m_length + kLineEndSize));
        m_writing.free.push_back(&chunk);
    }
    if (m_encipherBeside)
        m_writing.worker =
            std::make_unique<ChunkWorker<Chunk>>([this](Chunk &chunk) { encipher(chunk); });
}

void PermutedCodes::assign(Chunk &chunk)
{
    // Counted in locals: the compiler cannot tell the chunk's values from
    // the members, and would store these after every value.
    const std::uint64_t secondModulus = m_ff1->secondModulus();
    chunk.size = std::size_t(std::min<std::int64_t>(kChunk, m_count - m_assigned));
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
        for (std::size_t i = 0; i < chunk.size; ++i) {
            chunk.values[i] = halves;
            step();
        }
    } else {
        for (std::size_t i = 0; i < chunk.size; ++i) {
            while (m_bitmap.marked(next))
                step();
            chunk.values[i] = halves;
            step();
        }
    }
    m_next = next;
    m_nextHalves = halves;
    m_assigned += std::int64_t(chunk.size);
}

void PermutedCodes::encipher(Chunk &chunk) const
{
    m_ff1->encrypt(chunk.values.data(), chunk.size);
    if (m_onlyPermuted)
        m_digits->putLines(chunk.values.data(), chunk.size, chunk.text.data() + kLinesFrom);
}

void PermutedCodes::nextChunk()
{
    Pipeline &p = m_writing;
    if (m_current)
        p.free.push_back(m_current);
    m_current = nullptr;
    m_handedOut = 0;
    // The second thread's queue kept full, and its chunks taken in order;
    // when none is done yet, a chunk made here.
    if (p.worker) {
        while (m_assigned < m_count && !p.free.empty() && p.worker->hasRoom()) {
            Chunk &chunk = *p.free.back();
            p.free.pop_back();
            assign(chunk);
            p.worker->submit(chunk);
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
            nextChunk();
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
        nextChunk();
    m_digits->put(m_current->values[m_handedOut++], m_permuted);
    m_place = 0;
}

void PermutedCodes::fillCode(char *out, std::size_t bytes)
{
    // The permuted symbols, then the drawn ones, laid out in groups.
    const std::size_t groupLength = static_cast<std::size_t>(m_shape.groupLength());
    while (bytes > 0) {
        const CodeShape::Place place = m_shape.placeOf(std::int64_t(m_place));
        const std::size_t inGroup = std::size_t(place.inGroup);
        if (inGroup == groupLength) {
            *out++ = '-';
            ++m_place;
            --bytes;
            continue;
        }
        const std::size_t symbols = std::min(bytes, groupLength - inGroup);
        const std::uint64_t symbol = std::uint64_t(m_shape.symbolAt(place));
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
