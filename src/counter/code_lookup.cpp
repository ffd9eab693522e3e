// Typed codes found among every code of a file, whatever batch or shape wrote them.
#include "code_lookup.h"

#include "batch_forms.h"
#include "code_file_reader.h"

#include <QHash>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

constexpr int kReadings = 3; // as typed, folded, loose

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
            loose[std::size_t(c)] = upper == 'O'                   ? '0'
                                    : upper == 'I' || upper == 'L' ? '1'
                                                                   : folded[std::size_t(c)];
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

void CodeLookup::decide(const std::array<Match, 3> &matches, CodeAnswer &found)
{
    // The first reading that finds any line decides.
    for (const Match &match : matches) {
        if (match.line.isNull())
            continue;
        found.verdict = match.twice ? Verdict::Ambiguous : Verdict::Issued;
        if (!match.twice) {
            found.code = match.line;
            found.header = match.header;
        }
        return;
    }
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

void CodeLookup::Match::take(std::string_view text, const QByteArray &textHeader)
{
    if (line.isNull()) {
        line = QByteArray(text.data(), int(text.size()));
        header = textHeader;
    } else if (line != QByteArray::fromRawData(text.data(), int(text.size()))) {
        twice = true;
    }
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
    found.assign(std::size_t(typed.size()), CodeAnswer());
    std::array<QHash<QByteArray, QList<int>>, kReadings> sought;
    std::vector<std::array<Match, kReadings>> matches(std::size_t(typed.size()));
    std::size_t longest = 0;
    for (int i = 0; i < typed.size(); ++i) {
        found[std::size_t(i)].code = typed[i].simplified().toUtf8();
        std::array<QByteArray, kReadings> keys;
        if (!readingsOf(typed[i], keys)) {
            found[std::size_t(i)].verdict = Verdict::Malformed;
            continue;
        }
        for (int reading = 0; reading < kReadings; ++reading)
            sought[std::size_t(reading)][keys[std::size_t(reading)]].append(i);
        // A line that reads as the code may hold up to four times its
        // bytes in spaces and dashes.
        longest = std::max(longest, std::size_t(keys[0].size()) * 4 + 64);
    }
    if (longest == 0)
        return true;

    // Most lines are passed over by the first two symbols they read as (the
    // first alone, for a sought reading of one symbol).
    std::vector<std::uint8_t> pairSought(256 * 256);
    std::array<bool, 256> firstSought{}, singleSought{};
    for (auto key = sought[2].keyBegin(); key != sought[2].keyEnd(); ++key) {
        const auto first = static_cast<unsigned char>(key->at(0));
        firstSought[first] = true;
        if (key->size() == 1)
            singleSought[first] = true;
        else
            pairSought[first * 256u + static_cast<unsigned char>(key->at(1))] = true;
    }
    const std::array<char, 256> &looseOf = tables().loose;
    const auto &looseSought = sought[2];
    // Whether the line's loose reading is sought: false for most lines, by
    // their first symbols. Called from two threads at once: touches nothing
    // but its own.
    const auto wanted = [&](std::string_view line) {
        const auto symbolAt = [&](std::size_t &i) {
            while (i < line.size() && !looseOf[static_cast<unsigned char>(line[i])])
                ++i;
            return i < line.size()
                       ? static_cast<unsigned char>(looseOf[static_cast<unsigned char>(line[i])])
                       : 0u;
        };
        std::size_t first = 0;
        const unsigned firstSymbol = symbolAt(first);
        if (!firstSought[firstSymbol])
            return false;
        std::size_t second = first + 1;
        const unsigned secondSymbol = symbolAt(second);
        if (secondSymbol == 0 ? !singleSought[firstSymbol]
                              : !pairSought[firstSymbol * 256u + secondSymbol])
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
        return looseSought.contains(QByteArray::fromRawData(key, size));
    };
    BatchForms forms;
    const bool read = file.forEachLine(
        longest, wanted,
        [&](std::string_view line, const QByteArray &header) {
            const QByteArray lineKeys[kReadings] = {QByteArray(line.data(), int(line.size())),
                                                    folded(line), loose(line)};
            for (int reading = 0; reading < kReadings; ++reading) {
                const auto hit = sought[std::size_t(reading)].constFind(lineKeys[reading]);
                if (hit == sought[std::size_t(reading)].constEnd())
                    continue;
                for (const int i : *hit)
                    matches[std::size_t(i)][std::size_t(reading)].take(line, header);
            }
        },
        BatchForms::kSample,
        [&forms](std::string_view line, std::size_t number) { forms.take(line, number); });
    if (!read) {
        error = file.errorString();
        return false;
    }
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (found[i].verdict == Verdict::Malformed)
            continue;
        decide(matches[i], found[i]);
        if (found[i].verdict == Verdict::NotIssued)
            found[i].verdict = unfound(forms, typed[int(i)]);
    }
    return true;
}
