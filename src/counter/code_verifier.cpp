// Codes typed back by people: read as they were meant, then looked up in the file.
#include "code_verifier.h"

#include "alphabets.h"
#include "code_file_reader.h"

#include <cstring>

namespace
{

// A hash of a line of the file from its first and last eight bytes: most
// lines are no code wanted, and are passed over after a bit of it alone.
std::uint64_t lineHash(const char *line, std::size_t size)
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
    return first * 0x9E3779B97F4A7C15ull ^ last * 0xC2B2AE3D27D4EB4Full;
}

constexpr unsigned kFilterBits = 20;

// The codes sought: a filter of bits that passes over most lines, and a
// table of open addressing that finds the readings of a line.
class SoughtCodes
{
public:
    explicit SoughtCodes(std::vector<CodeAnswer> &readings)
        : m_readings(readings), m_filter((std::size_t(1) << kFilterBits) / 64)
    {
        std::size_t tableSize = 16;
        while (tableSize < readings.size() * 2)
            tableSize *= 2;
        m_slots.assign(tableSize, 0);
        m_shift = 64 - unsigned(qCountTrailingZeroBits(quint64(tableSize)));
        for (std::size_t i = 0; i < readings.size(); ++i) {
            const QByteArray &code = readings[i].code;
            if (readings[i].verdict != Verdict::NotIssued)
                continue;
            m_length = std::size_t(code.size());
            const std::uint64_t hash = lineHash(code.constData(), m_length);
            m_filter[(hash >> 44) / 64] |= std::uint64_t(1) << ((hash >> 44) % 64);
            // A code typed again is looked up once, and answered alike.
            std::size_t slot = slotOf(hash);
            while (m_slots[slot] != 0 && readings[m_slots[slot] - 1].code != code)
                slot = (slot + 1) & (m_slots.size() - 1);
            if (m_slots[slot] != 0)
                m_again.emplace_back(std::uint32_t(i), m_slots[slot] - 1);
            else
                m_slots[slot] = std::uint32_t(i + 1);
        }
    }

    // Answers the codes typed again as their first typing, once the file is read.
    void answerAgain()
    {
        for (const auto &[again, first] : m_again) {
            m_readings[again].verdict = m_readings[first].verdict;
            m_readings[again].header = m_readings[first].header;
        }
    }

    std::size_t length() const { return m_length; }

private:
    // A slot by the hash's high bits: its low bits, of a product, tell
    // apart only the codes' first bytes.
    std::size_t slotOf(std::uint64_t hash) const
    {
        return std::size_t((hash * 0x9E3779B97F4A7C15ull) >> m_shift);
    }

public:
    // Marks the readings of line (of length()) found, under header, unless
    // found already above.
    // Whether the line may be a code sought: false for most lines. Safe
    // from two threads at once.
    bool mayBeSought(std::string_view line) const
    {
        const std::uint64_t hash = lineHash(line.data(), line.size());
        return line.size() == m_length && m_filter[(hash >> 44) / 64] >> ((hash >> 44) % 64) & 1;
    }

    void visit(std::string_view line, const QByteArray &header)
    {
        const std::uint64_t hash = lineHash(line.data(), line.size());
        for (std::size_t slot = slotOf(hash); m_slots[slot] != 0;
             slot = (slot + 1) & (m_slots.size() - 1)) {
            CodeAnswer &reading = m_readings[m_slots[slot] - 1];
            if (reading.verdict == Verdict::NotIssued &&
                std::string_view(reading.code.constData(), std::size_t(reading.code.size())) ==
                    line) {
                reading.verdict = Verdict::Issued;
                reading.header = header;
            }
        }
    }

private:
    std::vector<CodeAnswer> &m_readings;
    std::vector<std::uint64_t> m_filter;
    std::vector<std::uint32_t> m_slots;                           // a reading's place + 1, or 0
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_again; // a reading, its first typing
    std::size_t m_length = 0;
    unsigned m_shift = 64;
};

bool startsWithNoCase(const QByteArray &text, const QByteArray &start)
{
    return text.size() >= start.size() &&
           qstrnicmp(text.constData(), start.constData(), uint(start.size())) == 0;
}

bool endsWithNoCase(const QByteArray &text, const QByteArray &end)
{
    return text.size() >= end.size() && qstrnicmp(text.constData() + text.size() - end.size(),
                                                  end.constData(), uint(end.size())) == 0;
}

// Dashes other than '-' that people and input methods type.
bool isOtherDash(char16_t c)
{
    return (c >= 0x2010 && c <= 0x2015) || c == 0x2212 || c == 0x30FC;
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

std::optional<QByteArray> CodeVerifier::codeOf(const QByteArray &body) const
{
    // The symbols, then laid out in the shape's groups; where '-' is a
    // symbol, the dashes between groups are typed too.
    const std::int64_t typedSymbols = m_dashIsSymbol ? m_shape.lineLength() : m_shape.symbolCount();
    if (body.size() != typedSymbols)
        return std::nullopt;
    QByteArray code(int(m_shape.lineLength()), '-');
    for (int i = 0, place = 0; i < body.size(); ++i) {
        if (m_dashIsSymbol && m_shape.isDashPlace(i)) {
            if (body[i] != '-')
                return std::nullopt;
            ++place;
            continue;
        }
        if (m_shape.isDashPlace(place))
            ++place;
        const std::optional<char> symbol = symbolFor(body[i]);
        if (!symbol)
            return std::nullopt;
        code[place++] = *symbol;
    }
    return code;
}

CodeAnswer CodeVerifier::read(const QString &typed) const
{
    // Shown as typed when it reads as no code, but for control characters.
    QString shown = typed.simplified();
    for (QChar &c : shown) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QChar::ReplacementCharacter;
    }
    CodeAnswer reading{shown.toUtf8(), Verdict::Malformed, QByteArray(), QString()};
    // Codes are ASCII; so is anything a person could mean by one, but for
    // white space, which goes, and the full-width forms and dashes an input
    // method types.
    QByteArray text;
    for (const QChar c : typed.normalized(QString::NormalizationForm_KC)) {
        if (c.isSpace())
            continue;
        const char16_t unicode = isOtherDash(c.unicode()) ? u'-' : c.unicode();
        if (unicode < 0x20 || unicode >= 0x7f)
            return reading;
        text.append(char(unicode));
    }
    text = withoutSeparators(text);

    // The body between the frame: with both its parts, or else with one
    // left out when only one reading of the rest is a whole code.
    std::optional<QByteArray> code;
    const auto framed = [&](bool prefixTyped, bool suffixTyped) -> std::optional<QByteArray> {
        const QByteArray none;
        const QByteArray &prefix = prefixTyped ? m_typedPrefix : none;
        const QByteArray &suffix = suffixTyped ? m_typedSuffix : none;
        if (!startsWithNoCase(text, prefix) || !endsWithNoCase(text.mid(prefix.size()), suffix))
            return std::nullopt;
        return codeOf(text.mid(prefix.size(), text.size() - prefix.size() - suffix.size()));
    };
    code = framed(true, true);
    if (!code) {
        for (const auto &[prefixTyped, suffixTyped] :
             {std::pair(false, true), std::pair(true, false), std::pair(false, false)}) {
            if ((!prefixTyped && m_typedPrefix.isEmpty()) ||
                (!suffixTyped && m_typedSuffix.isEmpty()))
                continue; // the same reading as with both
            const std::optional<QByteArray> other = framed(prefixTyped, suffixTyped);
            if (!other)
                continue;
            if (code && *code != *other)
                return reading; // which was meant is unknown
            code = other;
        }
    }
    if (!code)
        return reading;

    std::vector<std::uint8_t> indices;
    for (std::int64_t place = 0; place < code->size(); ++place) {
        if (!m_shape.isDashPlace(place))
            indices.push_back(std::uint8_t(m_shape.symbolIndex((*code)[int(place)])));
    }
    reading.code = m_prefix + *code + m_suffix;
    reading.verdict = m_check && !m_check->isRight(indices.data(), indices.size())
                          ? Verdict::WrongCheck
                          : Verdict::NotIssued;
    return reading;
}

bool CodeVerifier::findIssued(CodeFileReader &file, std::vector<CodeAnswer> &readings,
                              QString &error) const
{
    SoughtCodes sought(readings);
    if (sought.length() == 0)
        return true;
    const std::size_t length = sought.length();
    const bool read = file.forEachLine(
        length, [&sought](std::string_view line) { return sought.mayBeSought(line); },
        [&sought](std::string_view line, const QByteArray &header) { sought.visit(line, header); });
    if (!read) {
        error = file.errorString();
        return false;
    }
    sought.answerAgain();
    return true;
}
