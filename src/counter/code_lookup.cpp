// Typed codes found among every code of a file, whatever batch or shape wrote them.
#include "code_lookup.h"

#include "alphabets.h"
#include "batch_forms.h"
#include "code_file_reader.h"
#include "typed_verdict.h"

#include <QHash>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

// What no typed code holds: a byte of a line that is no printable ASCII.
constexpr char kNoSymbol = '\x01';

// Each byte's place in a folded reading (0 when dropped: spaces and
// dashes), and in a loose one.
struct Tables {
    std::array<char, 256> folded{};
    std::array<char, 256> loose{};
    Tables()
    {
        folded.fill(kNoSymbol);
        loose.fill(kNoSymbol);
        for (int c = 0x20; c < 0x7f; ++c) {
            const char upper = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : char(c);
            folded[std::size_t(c)] = c == '-' || c == ' ' ? 0 : upper;
            loose[std::size_t(c)] = folded[std::size_t(c)];
        }
        // A look-alike reads as the first of its kind.
        for (const char *kind : kLookAlikeKinds) {
            for (const char *c = kind; *c; ++c)
                loose[static_cast<unsigned char>(*c)] = kind[0];
        }
        // A tab is no symbol: a line holding one is no code (a record of
        // the ledger could not hold it).
    }
};

const Tables &tables()
{
    static const Tables kTables;
    return kTables;
}

QByteArray mapped(std::string_view text, const std::array<char, 256> &table)
{
    QByteArray out;
    out.reserve(int(text.size()));
    for (const char c : text) {
        if (const char kept = table[static_cast<unsigned char>(c)])
            out += kept;
    }
    return out;
}

// Whether a line's loose reading is sought: false for most lines, by their
// first two bytes, one look in a table of bits (a line whose first bytes
// are dropped from a reading, or of one byte, is looked at further).
// Called from two threads at once: touches nothing but its own.
class LooseFilter
{
public:
    explicit LooseFilter(const QHash<QByteArray, QList<int>> &sought) : m_sought(sought)
    {
        std::vector<std::uint8_t> pairSought(256 * 256);
        for (auto key = sought.keyBegin(); key != sought.keyEnd(); ++key) {
            const auto first = static_cast<unsigned char>(key->at(0));
            m_firstSought[first] = true;
            if (key->size() == 1)
                m_singleSought[first] = true;
            else
                pairSought[first * 256u + static_cast<unsigned char>(key->at(1))] = true;
        }
        const std::array<char, 256> &looseOf = tables().loose;
        for (unsigned first = 0; first < 256; ++first) {
            for (unsigned second = 0; second < 256; ++second) {
                const auto a = static_cast<unsigned char>(looseOf[first]);
                const auto b = static_cast<unsigned char>(looseOf[second]);
                // A dropped byte (a space, a dash) leaves the line to the
                // longer look.
                const bool maybe = a == 0 || b == 0 || pairSought[a * 256u + b];
                if (maybe)
                    m_pairMaybe[(first * 256u + second) / 64] |= std::uint64_t(1)
                                                                 << ((first * 256u + second) % 64);
            }
        }
    }

    bool operator()(std::string_view line) const
    {
        if (line.size() >= 2) {
            const unsigned pair =
                static_cast<unsigned char>(line[0]) * 256u + static_cast<unsigned char>(line[1]);
            if (!(m_pairMaybe[pair / 64] >> (pair % 64) & 1))
                return false;
        }
        return closely(line);
    }

private:
    // The longer look: the line's first symbols read loosely, then its
    // whole loose reading.
    Q_NEVER_INLINE bool closely(std::string_view line) const
    {
        const std::array<char, 256> &looseOf = tables().loose;
        const auto symbolAt = [&](std::size_t &i) {
            while (i < line.size() && !looseOf[static_cast<unsigned char>(line[i])])
                ++i;
            return i < line.size()
                       ? static_cast<unsigned char>(looseOf[static_cast<unsigned char>(line[i])])
                       : 0u;
        };
        std::size_t first = 0;
        const unsigned firstSymbol = symbolAt(first);
        if (!m_firstSought[firstSymbol])
            return false;
        std::size_t second = first + 1;
        const unsigned secondSymbol = symbolAt(second);
        if (secondSymbol == 0 && !m_singleSought[firstSymbol])
            return false;
        // On the stack for a line of a code's length: no allocation a line.
        char onStack[256];
        std::string onHeap;
        char *key = onStack;
        if (line.size() - first > sizeof onStack) {
            onHeap.resize(line.size() - first);
            key = onHeap.data();
        }
        int size = 0;
        for (std::size_t i = first; i < line.size(); ++i) {
            if (const char kept = looseOf[static_cast<unsigned char>(line[i])])
                key[size++] = kept;
        }
        return m_sought.contains(QByteArray::fromRawData(key, size));
    }

    const QHash<QByteArray, QList<int>> &m_sought;
    std::array<std::uint64_t, 256 * 256 / 64> m_pairMaybe{};
    std::array<bool, 256> m_firstSought{};
    std::array<bool, 256> m_singleSought{};
};

} // namespace

QByteArray CodeLookup::asTyped(const QString &text)
{
    return text.trimmed().toUtf8();
}

QByteArray CodeLookup::folded(std::string_view text)
{
    return mapped(text, tables().folded);
}

QByteArray CodeLookup::loose(std::string_view text)
{
    return mapped(text, tables().loose);
}

bool CodeLookup::readingsOf(const QString &typed, std::array<QByteArray, 3> &keys)
{
    // Full-width forms read as ASCII, as an input method types them.
    const QByteArray exact = asTyped(typed.normalized(QString::NormalizationForm_KC).simplified());
    bool ascii = !exact.isEmpty();
    for (const char c : exact)
        ascii = ascii && static_cast<unsigned char>(c) >= 0x20 && c != 0x7f &&
                static_cast<unsigned char>(c) < 0x80;
    if (!ascii)
        return false;
    const std::string_view view(exact.constData(), std::size_t(exact.size()));
    keys = {exact, folded(view), loose(view)};
    return !keys[2].isEmpty();
}

std::uint64_t CodeLookup::looseKey(std::string_view text)
{
    // FNV-1a over the loose reading's bytes, then mixed: no allocation.
    const std::array<char, 256> &looseOf = tables().loose;
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : text) {
        if (const char kept = looseOf[static_cast<unsigned char>(c)]) {
            hash ^= static_cast<unsigned char>(kept);
            hash *= 0x100000001b3ull;
        }
    }
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    return hash ^ (hash >> 33);
}

Verdict CodeLookup::unfound(BatchForms &forms, const QString &typed)
{
    const QByteArray exact = asTyped(typed.normalized(QString::NormalizationForm_KC).simplified());
    const std::string_view view(exact.constData(), std::size_t(exact.size()));
    // Read as typed, else with look-alikes taken for one another.
    BatchForms::Fit fit = forms.fit(folded(view));
    if (fit != BatchForms::Fit::Fits) {
        const BatchForms::Fit loosely = forms.fit(loose(view));
        if (loosely != BatchForms::Fit::None)
            fit = loosely;
    }
    switch (fit) {
    case BatchForms::Fit::Fits:
        return Verdict::NotIssued;
    case BatchForms::Fit::WrongCheck:
        return Verdict::WrongCheck;
    case BatchForms::Fit::None:
        break;
    }
    return Verdict::Malformed;
}

bool CodeLookup::find(CodeFileReader &file, const QStringList &typed,
                      std::vector<CodeAnswer> &found, QString &error)
{
    std::vector<TypedVerdict> verdicts;
    verdicts.reserve(std::size_t(typed.size()));
    // Each loose reading sought, and the typed codes that read so.
    QHash<QByteArray, QList<int>> looseSought;
    std::size_t longest = 0;
    for (int i = 0; i < typed.size(); ++i) {
        verdicts.emplace_back(typed[i]);
        const TypedVerdict &verdict = verdicts.back();
        if (!verdict.readable())
            continue;
        looseSought[verdict.reading(TypedVerdict::Loose)].append(i);
        // A line that reads as the code may hold up to four times its
        // bytes in spaces and dashes.
        longest =
            std::max(longest, std::size_t(verdict.reading(TypedVerdict::Exact).size()) * 4 + 64);
    }
    BatchForms forms;
    if (longest > 0) {
        const LooseFilter wanted(looseSought);
        const bool read = file.forEachLine(
            longest, [&wanted](std::string_view line) { return wanted(line); },
            [&](std::string_view line, const QByteArray &header) {
                for (const int i : looseSought.value(loose(line)))
                    verdicts[std::size_t(i)].consider(line, header);
            },
            BatchForms::kSample,
            [&forms](std::string_view line, std::size_t number) { forms.take(line, number); });
        if (!read) {
            error = file.errorString();
            return false;
        }
    }
    found.clear();
    found.reserve(verdicts.size());
    for (const TypedVerdict &verdict : verdicts)
        found.push_back(verdict.answer(forms));
    return true;
}
