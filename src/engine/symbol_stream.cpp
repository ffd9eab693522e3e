// Random symbols of an alphabet, a block at a time.
#include "symbol_stream.h"

#include <algorithm>
#include <system_error>

SymbolStream::SymbolStream(RandomSource &random, const QByteArray &alphabet, bool threaded)
    : m_bytes(random.nextKey()),
      m_pairs(alphabet.constData(), static_cast<unsigned>(alphabet.size()))
{
    m_blocks = LargeArray<Block>(threaded ? kBlocks : 1);
    if (threaded) {
        try {
            m_producer = std::thread(&SymbolStream::produce, this);
        } catch (const std::system_error &) {
            // No thread to be had: the blocks are made as they are needed.
        }
    }
}

SymbolStream::~SymbolStream()
{
    if (m_producer.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        m_producer.join();
    }
}

void SymbolStream::copyAcrossBlocks(char *out, std::size_t count)
{
    while (count > 0) {
        if (m_next == m_end)
            nextBlock();
        const std::size_t part = std::min(count, static_cast<std::size_t>(m_end - m_next));
        std::memcpy(out, m_next, part);
        m_next += part;
        out += part;
        count -= part;
    }
}

void SymbolStream::nextBlock()
{
    Block *block = &m_blocks[0];
    if (!m_producer.joinable()) {
        fill(*block);
    } else {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_holding) {
            ++m_released;
            m_changed.notify_all();
        }
        m_changed.wait(lock, [this] { return m_made > m_released; });
        m_holding = true;
        block = &m_blocks[m_released % kBlocks];
    }
    m_next = block->symbols.data();
    m_end = m_next + block->size;
}

void SymbolStream::fill(Block &block)
{
    // Every value gives two symbols or none, so two random bytes need two
    // bytes of room; a run of only rejected values gives nothing at all.
    do {
        std::size_t bytes = 0;
        const std::uint8_t *run = m_bytes.nextEvenRun(kBlockSize, bytes);
        block.size = m_pairs.fill(run, bytes / 2, block.symbols.data());
    } while (block.size == 0);
}

void SymbolStream::produce()
{
    for (;;) {
        std::uint64_t index;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopping || m_made - m_released < kBlocks; });
            if (m_stopping)
                return;
            index = m_made;
        }
        // The one block that neither thread holds.
        fill(m_blocks[index % kBlocks]);
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            ++m_made;
        }
        m_changed.notify_all();
    }
}
