// An index of a code file's codes for the counter's window: built once, kept up to date as batches
// are appended, each typed code answered from it without reading the file again.
#include "code_index.h"

#include "code_file_reader.h"
#include "line_scanner.h"
#include "platform.h"
#include "typed_verdict.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr qint64 kReadSize = qint64(4) << 20;
// Longer lines are no codes anyone types; their length must fit 16 bits.
constexpr std::size_t kLongestCode = 0xFFFF;
// Codes appended since the sorting are merged in once they are this share.
constexpr std::size_t kRecentShare = 8;

} // namespace

CodeIndex::CodeIndex(const QString &codeFile) : m_codeFile(codeFile) {}

void CodeIndex::reset()
{
    m_identity.clear();
    m_indexed = 0;
    std::vector<Entry>().swap(m_sorted);
    std::vector<Entry>().swap(m_recent);
    m_batches.clear();
    m_lines = code_format::BatchLines();
    m_codesOfBatch = 0;
    m_forms = BatchForms();
}

bool CodeIndex::openFile(const QByteArray &identity)
{
    m_file.setFileName(m_codeFile);
    if (!m_file.open(QIODevice::ReadOnly)) {
        m_error = m_file.errorString();
        return false;
    }
    if (platform::fileIdentity(m_file) != identity) {
        // Replaced since it was read: read anew at the next code.
        m_file.close();
        m_error = QStringLiteral("它刚被替换，请重试");
        return false;
    }
    return true;
}

Outcome CodeIndex::update(int lockTimeoutMs, const StopRequest *stop,
                          const std::function<void(qint64, qint64)> &progress)
{
    m_error.clear();
    CodeFileReader reader(m_codeFile);
    const Outcome opened = reader.open(lockTimeoutMs, stop);
    if (opened != Outcome::Done) {
        m_error = reader.errorString();
        return opened;
    }
    // Batches only append: another file under the name, or one cut
    // shorter by hand, is read anew.
    if (reader.identity() != m_identity || reader.size() < m_indexed)
        reset();
    if (reader.size() == m_indexed)
        return Outcome::Done;
    if (!openFile(reader.identity())) {
        reset();
        return Outcome::Failed;
    }
    const Closed closed{m_file};
    m_identity = reader.identity();
    if (!read(reader.size(), stop, progress)) {
        const bool stopped = stopRequested(stop);
        const QString error = m_error;
        // Half an index would answer wrongly: it is read anew next time.
        reset();
        m_error = error;
        return stopped ? Outcome::Stopped : Outcome::Failed;
    }
    return Outcome::Done;
}

bool CodeIndex::read(qint64 size, const StopRequest *stop,
                     const std::function<void(qint64, qint64)> &progress)
{
    // The first codes are sorted once; later ones apart, then merged.
    std::vector<Entry> &into = m_sorted.empty() ? m_sorted : m_recent;
    m_into = &into;
    const std::size_t before = into.size();
    if (!m_file.seek(m_indexed)) {
        m_error = m_file.errorString();
        return false;
    }
    QByteArray buffer(int(kReadSize), Qt::Uninitialized);
    qint64 offset = m_indexed; // of buffer's first byte
    int kept = 0;              // bytes of a line begun in the last read
    bool reserved = false;
    while (offset + kept < size) {
        if (stopRequested(stop))
            return false;
        if (kept == buffer.size())
            buffer.resize(buffer.size() * 2); // one line longer than a read
        const qint64 want = std::min<qint64>(size - offset - kept, buffer.size() - kept);
        const qint64 got = m_file.read(buffer.data() + kept, want);
        if (got <= 0) {
            m_error = got < 0 ? m_file.errorString() : QStringLiteral("它在读取时被截短了");
            return false;
        }
        const char *const begin = buffer.constData();
        const char *const end = begin + kept + got;
        const char *start = begin;
        if (offset == 0)
            start += code_format::byteOrderMarkSize(begin, std::size_t(end - begin));
        // Room for all the codes at once, by the first read's lines: the
        // vector never doubles past what the file needs. Counted once.
        if (!reserved) {
            const qint64 lines = countLineEnds(start, std::size_t(end - start));
            reserved = lines > 0;
            if (reserved) {
                const double perLine = double(end - start) / double(lines);
                into.reserve(into.size() + std::size_t(double(size - offset) / perLine * 1.02) +
                             16);
            }
        }
        forEachLineEnd(start, end, [&](const char *lineEnd) {
            const char *last = lineEnd > start && lineEnd[-1] == '\r' ? lineEnd - 1 : lineEnd;
            take(std::string_view(start, std::size_t(last - start)), offset + (start - begin));
            start = lineEnd + 1;
        });
        kept = int(end - start);
        offset += start - begin;
        std::memmove(buffer.data(), start, std::size_t(kept));
        if (progress)
            progress(offset - m_indexed, size - m_indexed);
    }
    m_indexed = offset;
    std::sort(into.begin() + std::ptrdiff_t(before), into.end());
    std::inplace_merge(into.begin(), into.begin() + std::ptrdiff_t(before), into.end());
    if (m_recent.size() > m_sorted.size() / kRecentShare) {
        m_sorted.insert(m_sorted.end(), m_recent.begin(), m_recent.end());
        std::inplace_merge(m_sorted.begin(), m_sorted.end() - std::ptrdiff_t(m_recent.size()),
                           m_sorted.end());
        std::vector<Entry>().swap(m_recent);
    }
    return true;
}

void CodeIndex::take(std::string_view line, qint64 offset)
{
    switch (m_lines.take(line)) {
    case code_format::BatchLines::Kind::Header:
        m_batches.push_back({offset, m_lines.header()});
        m_codesOfBatch = 0;
        return;
    case code_format::BatchLines::Kind::Other:
        return;
    case code_format::BatchLines::Kind::Code:
        break;
    }
    if (m_codesOfBatch < std::size_t(BatchForms::kSample))
        m_forms.take(line, ++m_codesOfBatch);
    if (line.size() > kLongestCode)
        return;
    m_into->push_back({CodeLookup::looseKey(line), std::uint64_t(offset) << 16 | line.size()});
}

QByteArray CodeIndex::headerAt(qint64 offset) const
{
    const auto after =
        std::upper_bound(m_batches.begin(), m_batches.end(), offset,
                         [](qint64 place, const Batch &batch) { return place < batch.offset; });
    return after == m_batches.begin() ? QByteArray() : std::prev(after)->header;
}

bool CodeIndex::find(const QString &typed, CodeAnswer &found)
{
    TypedVerdict verdict(typed);
    if (verdict.readable()) {
        const QByteArray &exact = verdict.reading(TypedVerdict::Exact);
        const std::uint64_t key =
            CodeLookup::looseKey(std::string_view(exact.constData(), std::size_t(exact.size())));
        const Closed closed{m_file};
        for (const std::vector<Entry> *entries : {&m_sorted, &m_recent}) {
            const auto range = std::equal_range(entries->begin(), entries->end(), Entry{key, 0});
            for (auto entry = range.first; entry != range.second; ++entry) {
                if (!m_file.isOpen() && !openFile(m_identity))
                    return false;
                const qint64 offset = qint64(entry->place >> 16);
                const qint64 length = qint64(entry->place & 0xFFFF);
                QByteArray line;
                if (!m_file.seek(offset) || (line = m_file.read(length)).size() != length) {
                    m_error = m_file.errorString();
                    return false;
                }
                // A line that only shares the hash matches none of the
                // readings: the verdict passes it over.
                verdict.consider(std::string_view(line.constData(), std::size_t(line.size())),
                                 headerAt(offset));
            }
        }
    }
    found = verdict.answer(m_forms);
    return true;
}
