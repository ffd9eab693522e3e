// Codes typed back by people: read as they were meant, then looked up in the file.
#include "code_verifier.h"

#include "alphabets.h"
#include "line_scanner.h"

#include <QFile>

#include <cstring>
#include <string>
#include <unordered_map>

namespace
{

// A few bits of a line of the file from its first and last eight bytes:
// most lines are no code wanted, and are passed over after this alone.
std::uint32_t filterBit(const char *line, std::size_t size)
{
    // Loads of a size known when compiled, for the lines of codes of eight
    // bytes or more: a copy of a size known only when run is a call.
    std::uint64_t first = 0, last = 0;
    if (size >= 8) {
        std::memcpy(&first, line, 8);
        std::memcpy(&last, line + size - 8, 8);
    } else {
        std::memcpy(&first, line, size);
        last = first;
    }
    return std::uint32_t((first * 0x9E3779B97F4A7C15ull ^ last * 0xC2B2AE3D27D4EB4Full) >> 44);
}

constexpr std::size_t kFilterBits = std::size_t(1) << 20;
constexpr qint64 kReadSize = qint64(4) << 20;

bool isHeader(std::string_view line)
{
    return line.size() >= 6 && line.substr(0, 3) == "===" && line.substr(line.size() - 3) == "===";
}

} // namespace

CodeVerifier::CodeVerifier(const CodeShape &shape, const QByteArray &prefix,
                           const QByteArray &suffix, bool checkSymbol)
    : m_shape(shape), m_prefix(prefix), m_suffix(suffix),
      m_dashIsSymbol(shape.alphabet().contains('-'))
{
    if (checkSymbol)
        m_check.emplace(unsigned(shape.alphabet().size()));
    m_typedPrefix = withoutSeparators(prefix);
    m_typedSuffix = withoutSeparators(suffix);
}

std::optional<char> CodeVerifier::symbolFor(char typed) const
{
    if (m_shape.symbolIndex(typed) >= 0)
        return typed;
    const QChar other = QChar::fromLatin1(typed).isUpper() ? QChar::fromLatin1(typed).toLower()
                                                           : QChar::fromLatin1(typed).toUpper();
    if (other.unicode() < 0x80 && m_shape.symbolIndex(other.toLatin1()) >= 0)
        return other.toLatin1();
    for (const char *kind : kLookAlikeKinds) {
        if (!std::strchr(kind, typed))
            continue;
        std::optional<char> found;
        for (const char *partner = kind; *partner; ++partner) {
            if (m_shape.symbolIndex(*partner) >= 0) {
                if (found)
                    return std::nullopt; // two partners: which was meant is unknown
                found = *partner;
            }
        }
        return found;
    }
    return std::nullopt;
}

QByteArray CodeVerifier::withoutSeparators(const QByteArray &text) const
{
    QByteArray kept;
    for (const char c : text) {
        if (c != ' ' && c != '\t' && (c != '-' || m_dashIsSymbol))
            kept.append(c);
    }
    return kept;
}

CodeVerifier::Reading CodeVerifier::read(const QString &typed) const
{
    const QString trimmed = typed.simplified();
    Reading reading{trimmed.toUtf8(), Verdict::Malformed, QByteArray()};
    // Codes are ASCII; so is anything a person could mean by one, but for
    // white space, which goes.
    QByteArray text;
    for (const QChar c : trimmed) {
        if (c.isSpace())
            continue;
        if (c.unicode() >= 0x80)
            return reading;
        text.append(c.toLatin1());
    }
    text = withoutSeparators(text);
    const QByteArray &prefix = m_typedPrefix;
    const QByteArray &suffix = m_typedSuffix;
    if (text.size() < prefix.size() + suffix.size() ||
        qstrnicmp(text.constData(), prefix.constData(), uint(prefix.size())) != 0 ||
        qstrnicmp(text.constData() + text.size() - suffix.size(), suffix.constData(),
                  uint(suffix.size())) != 0)
        return reading;
    const QByteArray body = text.mid(prefix.size(), text.size() - prefix.size() - suffix.size());

    // The symbols, then laid out in the shape's groups.
    const std::int64_t symbols = m_shape.symbolCount();
    const std::size_t stride = std::size_t(m_shape.groupLength()) + 1;
    const std::int64_t typedSymbols = m_dashIsSymbol ? m_shape.lineLength() : symbols;
    if (body.size() != typedSymbols)
        return reading;
    QByteArray code(int(m_shape.lineLength()), '-');
    std::vector<std::uint8_t> indices;
    for (int i = 0, place = 0; i < body.size(); ++i) {
        if (m_dashIsSymbol && std::size_t(i) % stride == stride - 1) {
            if (body[i] != '-')
                return reading;
            ++place;
            continue;
        }
        if (std::size_t(place) % stride == stride - 1)
            ++place;
        const std::optional<char> symbol = symbolFor(body[i]);
        if (!symbol)
            return reading;
        code[place++] = *symbol;
        indices.push_back(std::uint8_t(m_shape.symbolIndex(*symbol)));
    }
    reading.code = m_prefix + code + m_suffix;
    reading.verdict = m_check && !m_check->isRight(indices.data(), indices.size())
                          ? Verdict::WrongCheck
                          : Verdict::NotIssued;
    return reading;
}

bool CodeVerifier::findIssued(const QString &fileName, std::vector<Reading> &readings,
                              QString &error) const
{
    // The codes sought, and a filter of bits that passes over most lines.
    std::unordered_map<std::string, QByteArray> sought; // code → header, once found
    std::vector<std::uint64_t> filter(kFilterBits / 64);
    for (const Reading &reading : readings) {
        if (reading.verdict != Verdict::NotIssued)
            continue;
        sought.emplace(reading.code.toStdString(), QByteArray());
        const std::uint32_t bit =
            filterBit(reading.code.constData(), std::size_t(reading.code.size()));
        filter[bit / 64] |= std::uint64_t(1) << (bit % 64);
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    if (sought.empty())
        return true;
    const std::size_t length = sought.begin()->first.size();

    QByteArray header;
    const auto visit = [&](std::string_view line) {
        if (line.size() == length) {
            const std::uint32_t bit = filterBit(line.data(), length);
            if (filter[bit / 64] >> (bit % 64) & 1) {
                const auto found = sought.find(std::string(line));
                if (found != sought.end() && found->second.isNull())
                    found->second = header.isNull() ? QByteArray("") : header;
            }
        }
        if (!line.empty() && line[0] == '=' && isHeader(line))
            header = QByteArray(line.data(), int(line.size()));
    };
    // The line ends of a read found sixteen bytes at a time; only a line
    // split between two reads goes through the scanner.
    const std::size_t longest = std::max<std::size_t>(length, 64) + 2;
    LineScanner scanner(longest, visit);
    QByteArray buffer(int(kReadSize), Qt::Uninitialized);
    bool first = true;
    for (;;) {
        const qint64 got = file.read(buffer.data(), kReadSize);
        if (got < 0) {
            error = file.errorString();
            return false;
        }
        if (got == 0)
            break;
        std::size_t skip = 0;
        if (first && got >= 3 && std::memcmp(buffer.constData(), "\xEF\xBB\xBF", 3) == 0)
            skip = 3; // a UTF-8 byte-order mark is no part of the first line
        first = false;
        scanner.takeInChunks(buffer.constData() + skip, std::size_t(got) - skip, kReadSize,
                             [&](const char *text, std::size_t size) {
                                 const char *start = text;
                                 forEachLineEnd(text, text + size, [&](const char *end) {
                                     const char *last =
                                         end > start && end[-1] == '\r' ? end - 1 : end;
                                     visit(std::string_view(start, std::size_t(last - start)));
                                     start = end + 1;
                                 });
                             });
    }
    scanner.finish();
    for (Reading &reading : readings) {
        if (reading.verdict != Verdict::NotIssued)
            continue;
        const QByteArray &found = sought.at(reading.code.toStdString());
        if (!found.isNull()) {
            reading.verdict = Verdict::Issued;
            reading.header = found;
        }
    }
    return true;
}
