// What a file's batches look like, learned from their first codes: a mistyped code told from one
// never issued.
#include "batch_forms.h"

#include "check_symbol.h"
#include "code_lookup.h"

#include <algorithm>
#include <array>

namespace
{

bool isLetter(char c)
{
    return c >= 'A' && c <= 'Z';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The alphabets whose check symbols a batch may carry, read in upper case:
// the sections', and the sections' without look-alikes.
const std::array<QByteArray, 6> &knownAlphabets()
{
    static const std::array<QByteArray, 6> kAlphabets = {
        QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
        QByteArray("0123456789"),
        QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"),
        QByteArray("ABCDEFGHJKMNPQRSTUVWXYZ"),
        QByteArray("23456789"),
        QByteArray("ABCDEFGHJKMNPQRSTUVWXYZ23456789"),
    };
    return kAlphabets;
}

} // namespace

bool BatchForms::checkRight(const QByteArray &body, const QByteArray &alphabet,
                            const CheckSymbol &check)
{
    if (body.size() < 2)
        return false;
    std::vector<std::uint8_t> symbols;
    symbols.reserve(std::size_t(body.size()));
    for (const char c : body) {
        const int index = alphabet.indexOf(c);
        if (index < 0)
            return false;
        symbols.push_back(std::uint8_t(index));
    }
    return check.isRight(symbols.data(), symbols.size());
}

BatchForms::Form BatchForms::formOf(const std::vector<QByteArray> &sample)
{
    Form form;
    const QByteArray &first = sample.front();
    form.length = std::size_t(first.size());
    // A frame all codes share; from one code alone, none can be told.
    int prefix = 0, suffix = 0;
    if (sample.size() >= 2) {
        prefix = suffix = first.size();
        for (const QByteArray &code : sample) {
            int p = 0;
            while (p < prefix && code[p] == first[p])
                ++p;
            prefix = p;
            int s = 0;
            while (s < suffix && code[code.size() - 1 - s] == first[first.size() - 1 - s])
                ++s;
            suffix = s;
        }
        // At least two symbols of their own between.
        if (prefix + suffix > first.size() - 2)
            prefix = suffix = 0;
    }
    form.prefix = first.left(prefix);
    form.suffix = first.right(suffix);
    QByteArray seen;
    for (const QByteArray &code : sample) {
        for (int i = prefix; i < code.size() - suffix; ++i) {
            const char c = code[i];
            form.letters = form.letters || isLetter(c);
            form.digits = form.digits || isDigit(c);
            if (!isLetter(c) && !isDigit(c))
                form.others.set(static_cast<unsigned char>(c));
            if (!seen.contains(c))
                seen += c;
        }
    }
    // A check symbol, when every code of a sample of three or more carries
    // a right one: by chance, one in the alphabet's size a code.
    if (sample.size() >= 3) {
        std::sort(seen.begin(), seen.end());
        std::vector<QByteArray> candidates(knownAlphabets().begin(), knownAlphabets().end());
        candidates.push_back(seen); // an alphabet of its own, in order
        for (const QByteArray &alphabet : candidates) {
            if (alphabet.size() < 2)
                continue;
            const CheckSymbol check{unsigned(alphabet.size())};
            const bool all = std::all_of(sample.begin(), sample.end(), [&](const QByteArray &code) {
                return checkRight(code.mid(prefix, code.size() - prefix - suffix), alphabet, check);
            });
            if (all) {
                form.checkAlphabet = alphabet;
                break;
            }
        }
    }
    return form;
}

void BatchForms::settle()
{
    if (m_sample.empty())
        return;
    const Form form = formOf(m_sample);
    if (std::find(m_forms.begin(), m_forms.end(), form) == m_forms.end())
        m_forms.push_back(form);
    m_sample.clear();
}

void BatchForms::take(std::string_view line, std::size_t number)
{
    if (number == 1)
        settle(); // the batch before is learned
    if (number <= std::size_t(kSample)) {
        const QByteArray folded = CodeLookup::folded(line);
        if (!folded.isEmpty())
            m_sample.push_back(folded);
    }
}

BatchForms::Fit BatchForms::fit(const QByteArray &folded)
{
    settle();
    bool wrongCheck = false, fits = false;
    for (const Form &form : m_forms) {
        if (std::size_t(folded.size()) != form.length || !folded.startsWith(form.prefix) ||
            !folded.endsWith(form.suffix))
            continue;
        const QByteArray body =
            folded.mid(form.prefix.size(), folded.size() - form.prefix.size() - form.suffix.size());
        const bool symbols = std::all_of(body.begin(), body.end(), [&](char c) {
            return isLetter(c)  ? form.letters
                   : isDigit(c) ? form.digits
                                : form.others.test(static_cast<unsigned char>(c));
        });
        if (!symbols)
            continue;
        if (form.checkAlphabet.isEmpty() ||
            checkRight(body, form.checkAlphabet, CheckSymbol(unsigned(form.checkAlphabet.size()))))
            fits = true;
        else
            wrongCheck = true;
    }
    // A slip is the likelier story: said even where an unchecked batch of
    // the same form could have held the code.
    return wrongCheck ? Fit::WrongCheck : fits ? Fit::Fits : Fit::None;
}
