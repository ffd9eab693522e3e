// What a file's batches look like, learned from their first codes: a mistyped code told from one
// never issued.
#ifndef BATCH_FORMS_H
#define BATCH_FORMS_H

#include <QByteArray>

class CheckSymbol;

#include <bitset>
#include <cstddef>
#include <string_view>
#include <vector>

// The forms of the batches of a code file, each learned from its first
// kSample codes, read without spaces and dashes and in upper case: their
// length, a prefix and suffix all of them share, the kinds of symbols
// between (letters, digits, which others), and whether they all carry a
// right check symbol, and of which alphabet. A typed code that no code
// of the file reads as is then either of a batch's form (never issued),
// or of a checked batch's form but for its check symbol (mistyped), or of
// no batch's form at all. Nothing of a code's symbols is kept beyond
// that, so a form tells nobody which codes were issued.
class BatchForms
{
public:
    static constexpr int kSample = 16;

    // A code line of a batch, in the file's order, number its place among
    // the batch's codes (1 the first): learned from when among the first
    // kSample.
    void take(std::string_view line, std::size_t number);

    enum class Fit {
        None,      // of no batch's form
        Fits,      // of a batch's form: it could have been issued
        WrongCheck // of a checked batch's form but for its check symbol (whatever else fits)
    };
    // How a typed code, read without spaces and dashes and in upper case,
    // fits the forms learned so far.
    Fit fit(const QByteArray &folded);

private:
    struct Form {
        std::size_t length = 0;
        QByteArray prefix;
        QByteArray suffix;
        bool letters = false;
        bool digits = false;
        std::bitset<256> others;
        QByteArray checkAlphabet; // empty: no check symbol
        bool operator==(const Form &other) const
        {
            return length == other.length && prefix == other.prefix && suffix == other.suffix &&
                   letters == other.letters && digits == other.digits && others == other.others &&
                   checkAlphabet == other.checkAlphabet;
        }
    };
    // The batch being learned becomes a form, when it has codes.
    void settle();
    static Form formOf(const std::vector<QByteArray> &sample);
    static bool checkRight(const QByteArray &body, const QByteArray &alphabet,
                           const CheckSymbol &check);

    std::vector<Form> m_forms;
    std::vector<QByteArray> m_sample; // its first codes, folded
};

#endif
