// The words that answer a typed code, as --verify and --redeem write them and the ledger
// records them (UTF-8).
#ifndef ANSWER_WORDS_H
#define ANSWER_WORDS_H

// Scripts match these words: changing one breaks them.
namespace answer_words
{
constexpr char kIssued[] = "已发放";
constexpr char kNotIssued[] = "未发放";
constexpr char kWrongCheck[] = "校验符不对";
constexpr char kMalformed[] = "格式不对";
constexpr char kAmbiguous[] = "有歧义";
constexpr char kRedeemed[] = "已核销";
constexpr char kUsed[] = "已使用";
constexpr char kUndone[] = "已撤销";
constexpr char kNotUsed[] = "未使用";
} // namespace answer_words

#endif
