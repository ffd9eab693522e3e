// The verdict on one typed code, and the answer that carries it: one type for the verifier, the
// lookups, the counter and the windows.
#ifndef CODE_ANSWER_H
#define CODE_ANSWER_H

#include <QByteArray>
#include <QMetaType>
#include <QString>

// What a typed code is found to be. The readers of the file tell the first
// five; the ledger turns Issued into one of the last four.
enum class Verdict {
    Issued,     // 已发放: a code line of a whole batch
    NotIssued,  // 未发放: of a batch's form, in no line
    Ambiguous,  // 有歧义: could be two issued codes
    WrongCheck, // 校验符不对: of a checked batch's form but for its check symbol
    Malformed,  // 格式不对: of no batch's form, or no code at all
    Redeemed,   // 已核销: by this call
    Used,       // 已使用: redeemed before, at time
    Undone,     // 已撤销: its redemption reversed by this call
    NotUsed     // 未使用: no redemption to reverse
};

// One typed code answered.
struct CodeAnswer {
    QByteArray code; // the code line found; as typed otherwise
    Verdict verdict = Verdict::NotIssued;
    QByteArray header; // of the batch that wrote it, when found
    QString time;      // of the redemption, when Redeemed, Used or Undone
};

// The line that answers it on the command's standard output, without its
// line end: "CODE<TAB>WORD", then the time where there is one, then (with
// header, as --verify writes it) the batch's header of a code issued.
QByteArray answerLine(const CodeAnswer &answer, bool withHeader);

// Handed between the counter's window and its thread.
Q_DECLARE_METATYPE(CodeAnswer)

#endif
