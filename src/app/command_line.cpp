// What the coupon-codes command is asked for: its options read and checked, or what is wrong.
#include "command_line.h"

#include "alphabets.h"
#include "code_file.h"
#include "command_options.h"
#include "database_connection.h"
#include "ledger_file.h"
#include "number_field.h"
#include "saturating.h"
#include "sections.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace
{

// Turns the program's arguments into a CommandLine, and a batch's outcome or a typed code's
// verdict into an exit status. Options parses by the options' table; then taskOf picks one task,
// refusedOption and wrongValue test the options against it, and requestOf fills the batch's shape
// when the task has one. Those steps answer std::nullopt when all is well and a message otherwise,
// and the first message ends the reading as Action::Wrong. The order matters: the later checks
// need the task and the word that taskOf sets, and actionOf relies on conflicting options having
// been refused.
constexpr int kLongestNote = 200;

// Fills the action and the message alone. The other fields keep their defaults, so a caller has to
// look at the action before using a file name or request from the result.
CommandLine wrong(const QString &what)
{
    CommandLine command;
    command.action = CommandLine::Action::Wrong;
    command.text = what;
    return command;
}

QString quoted(const QString &option)
{
    return QStringLiteral("--") + option;
}

// Printable ASCII: from the space (or from '!' without it) to '~'.
bool printable(const QString &text, bool spaceAllowed)
{
    // Empty text passes: an affix that was not given needs no special case, and an empty
    // --alphabet is caught later by the check for 2 symbols. Text that passes is pure ASCII, so
    // the toLatin1 calls that follow it lose nothing.
    for (const QChar c : text) {
        if (c.unicode() < (spaceAllowed ? 0x20 : 0x21) || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

} // namespace

int exitStatusOf(const BatchOutcome &outcome)
{
    using Kind = BatchOutcome::Kind;
    // The switch has no default and names the failing kinds one by one, so that a compiler warning
    // about unhandled enumerators can point here when a kind is added. Kinds that break out share
    // the failure status below.
    switch (outcome.kind) {
    case Kind::Success:
        return kExitSuccess;
    case Kind::BadInput: // only the window's fields go unread: the command's are checked
        return kExitUsage;
    case Kind::Exhausted:
        return kExitExhausted;
    case Kind::Cancelled:
        return kExitStopped;
    case Kind::DiskFull:
    case Kind::OutOfMemory:
    case Kind::FileError:
    case Kind::Busy:
        break;
    }
    return kExitFailure;
}

int exitStatusOf(Verdict verdict)
{
    // NotUsed, the answer to undoing a use that is not there, shares its status with the codes
    // that were not issued or were mistyped, as the help's entry for status 5 says.
    switch (verdict) {
    case Verdict::Issued:
    case Verdict::Redeemed:
    case Verdict::Undone:
        return kExitSuccess;
    case Verdict::Used:
        return kExitUsed;
    case Verdict::NotIssued:
    case Verdict::Ambiguous:
    case Verdict::WrongCheck:
    case Verdict::Malformed:
    case Verdict::NotUsed:
        break;
    }
    return kExitNotIssued;
}

namespace
{

// The arguments parsed by the options' table.
class Options
{
public:
    // Empty when they parse; what is wrong otherwise.
    QString parse(const QStringList &arguments)
    {
        // A row with a valueName becomes an option that demands a value, a row without one a plain
        // flag. An option missing from the table is therefore unknown to the parser, whatever the
        // code below asks for.
        std::size_t count = 0;
        const OptionDef *options = commandOptions(count);
        for (std::size_t i = 0; i < count; ++i) {
            const QString name = QLatin1String(options[i].name);
            m_parser.addOption(
                options[i].valueName
                    ? QCommandLineOption(name, QString(), QLatin1String(options[i].valueName))
                    : QCommandLineOption(name));
        }
        // Without this mode Qt reads -count as a cluster of one-letter options; with it -count=5
        // means the same as --count=5.
        m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        // parse() reports failure by its result, where process() would print Qt's own message and
        // exit the program.
        if (m_parser.parse(arguments))
            return QString();
        // One unknown name is enough for the message; the user meets the next one on the next run.
        const QStringList unknown = m_parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return QStringLiteral("未知的选项：%1").arg(quoted(unknown.first()));
        // The parser's own words are English; the option it names is kept.
        const QRegularExpressionMatch named =
            QRegularExpression(QStringLiteral("'([^']*)'")).match(m_parser.errorText());
        // The name is captured as the parser quotes it, so it does not go through quoted(). When
        // the error text has no name between quotes, the whole text stands in for it.
        const QString option = named.hasMatch() ? named.captured(1) : m_parser.errorText();
        if (m_parser.errorText().startsWith(QLatin1String("Missing value")))
            return QStringLiteral("%1 缺少值").arg(option);
        return QStringLiteral("%1 不带值").arg(option);
    }

    bool isSet(const char *name) const { return m_parser.isSet(QLatin1String(name)); }
    // Empty when the option was not given, and the last value when it was given several times.
    // Code that must tell an absent option from an empty value asks isSet as well.
    QString value(const char *name) const { return m_parser.value(QLatin1String(name)); }
    QStringList positional() const { return m_parser.positionalArguments(); }

    // A number, by the rule of the window's fields; what is wrong otherwise.
    std::optional<QString> number(const char *name, std::int64_t &value) const
    {
        // A missing option is an error here, so an optional number such as --wait has to be
        // guarded by isSet first. On failure value is left as it was; std::nullopt means that it
        // was set.
        const QString option = quoted(QLatin1String(name));
        if (!isSet(name))
            return QStringLiteral("缺少 %1").arg(option);
        const auto parsed = parseNumberField(this->value(name));
        if (!parsed)
            return QStringLiteral("%1 的值不是整数：“%2”").arg(option, this->value(name));
        value = *parsed;
        return std::nullopt;
    }

private:
    QCommandLineParser m_parser;
};

// The task the options ask for, with the word a refusal names it by; what
// is wrong when they ask for two.
std::optional<QString> taskOf(const Options &options, bool toDatabase, Task &task, QString &word)
{
    // Counting the three flags as 0 or 1 refuses two or more of them at once. Later steps,
    // actionOf among them, depend on at most one being set.
    const bool verifying = options.isSet("verify");
    const bool redeeming = options.isSet("redeem") || options.isSet("unredeem");
    if (int(verifying) + int(options.isSet("redeem")) + int(options.isSet("unredeem")) > 1)
        return QStringLiteral("--verify、--redeem 和 --unredeem 只能用其中一个");
    // Set before the publishing check because that check's message names the clashing task. With
    // none of the three given it says --unredeem for the moment, and one of the branches below
    // replaces it.
    word = quoted(verifying                 ? QStringLiteral("verify")
                  : options.isSet("redeem") ? QStringLiteral("redeem")
                                            : QStringLiteral("unredeem"));
    const bool publishing = options.isSet("publish") || options.isSet("create-ledger");
    if (publishing) {
        const QString own = quoted(options.isSet("publish") ? QStringLiteral("publish")
                                                            : QStringLiteral("create-ledger"));
        if (options.isSet("publish") && options.isSet("create-ledger"))
            return QStringLiteral("--publish 和 --create-ledger 只能用其中一个");
        if (verifying || redeeming)
            return QStringLiteral("%1 不能与 %2 同用").arg(own, word);
        // Both tasks work on the ledger's database, so a --ledger that names a file is refused
        // just like a missing one.
        if (!toDatabase)
            return QStringLiteral("%1 需要 --ledger=postgresql://…（核销数据库的地址）").arg(own);
        task = options.isSet("publish") ? kPublish : kCreateLedger;
        word = own;
    } else if (verifying || redeeming) {
        // Redeeming from a file splits in two: with a section or an alphabet the codes are read by
        // that shape, without either they are looked up loosely. The database is tested first, so
        // a shape option given with an address still yields a database task and is left to
        // refusedOption.
        const bool shaped = options.isSet("section") || options.isSet("alphabet");
        task = toDatabase  ? (verifying ? kVerifyDatabase : kRedeemDatabase)
               : verifying ? kVerifyFile
               : shaped    ? kRedeemShaped
                           : kRedeemLoose;
    } else {
        task = kMake;
        word = QStringLiteral("生成");
    }
    return std::nullopt;
}

// The first option given that the task does not take, said as the option
// or the task says it.
std::optional<QString> refusedOption(const Options &options, Task task, const QString &word)
{
    // Options are tried in the table's order, not the order typed, so of several unsuitable ones
    // the message names the one listed first.
    std::size_t count = 0;
    const OptionDef *defs = commandOptions(count);
    for (std::size_t i = 0; i < count; ++i) {
        const OptionDef &option = defs[i];
        // Tasks are bits and takenBy is a mask of them: a zero result means that the task does not
        // take the option. An option that was not given is passed over.
        if ((option.takenBy & task) || !options.isSet(option.name))
            continue;
        const QString name = quoted(QLatin1String(option.name));
        // The option's own wording is used for the tasks in refusalFor. In it %1 is the option and
        // %2 the task's word, in whichever order the sentence needs them: the text for --count
        // begins with %2.
        if (option.refusal && (option.refusalFor & task))
            return QString::fromUtf8(option.refusal).arg(name, word);
        if (task & (kVerifyDatabase | kRedeemDatabase))
            return QStringLiteral("用核销数据库时在其中所有优惠码里查找，不用 %1").arg(name);
        if (task == kRedeemLoose)
            return QStringLiteral("%1 需要 --section 或 --alphabet").arg(name);
        return QStringLiteral("%1 不用 %2").arg(word, name);
    }
    return std::nullopt;
}

// The values no task takes as they are.
std::optional<QString> wrongValue(const Options &options, Task task, bool toDatabase)
{
    // Arguments without an option are codes typed back, and have no meaning for the other tasks.
    if (!(task & kTypedBack) && !options.positional().isEmpty())
        return QStringLiteral("多余的参数：%1")
            .arg(DatabaseConnection::shownArgument(options.positional().first()));
    if (task == kMake && options.isSet("ledger") && !toDatabase)
        return QStringLiteral("--ledger 只用于 --verify、--redeem 和 --unredeem；"
                              "生成时只能是核销数据库的地址（postgresql://…）");
    // A --ledger that was given is used as it stands, so an empty one would not fall back to the
    // default name beside the code file.
    if (options.isSet("ledger") && options.value("ledger").isEmpty())
        return QStringLiteral("--ledger 的值不能为空");
    // A record is a line the ledger file reads whole; the database keeps the
    // same bound, so that both ledgers take the same notes.
    if (options.value("note").size() > kLongestNote)
        return QStringLiteral("--note 最多 %1 个字符").arg(kLongestNote);
    // Other_Control covers tab, carriage return and line feed; U+2028 and U+2029 have categories
    // of their own and need naming. The length above counts UTF-16 units, so a character outside
    // the basic plane counts as two.
    for (const QChar c : options.value("note")) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            return QStringLiteral("--note 不能含制表符、换行等控制字符");
    }
    if (options.isSet("file") && options.value("file").isEmpty())
        return QStringLiteral("--file 的值不能为空");
    return std::nullopt;
}

// The alphabet the options ask for: a section's, or the user's own, less
// the look-alikes when asked; whether its codes are in dashed groups.
std::optional<QString> alphabetOf(const Options &options, QByteArray &symbols, bool &dashed)
{
    // Equal answers mean that both were given or neither was, and both cases are refused.
    if (options.isSet("section") == options.isSet("alphabet"))
        return QStringLiteral("需要 --section 或 --alphabet 两者之一");
    if (options.isSet("section")) {
        const auto chosenNumber = parseNumberField(options.value("section"));
        // Clamping comes before the narrowing to int: 4294967297 would otherwise wrap to 1 on a
        // 32-bit int and pass for section 1. It becomes 5 instead, and -3 becomes 0, both outside
        // the 1 to 4 that the message allows.
        const Section *chosen =
            chosenNumber ? sectionNumbered(int(std::clamp<std::int64_t>(*chosenNumber, 0, 5)))
                         : nullptr;
        if (!chosen)
            return QStringLiteral("--section 的值应为 1、2、3 或 4：“%1”")
                .arg(options.value("section"));
        symbols = chosen->alphabet();
        dashed = chosen->dashed;
        if (dashed && !options.isSet("dashes"))
            return QStringLiteral("第 3 部分需要 --dashes");
        // requestOf reads --dashes just for a dashed alphabet, so without this refusal the option
        // would be silently ignored.
        if (!dashed && options.isSet("dashes"))
            return QStringLiteral("--dashes 只用于 --section=3 或 --alphabet");
    } else {
        const QString text = options.value("alphabet");
        if (!printable(text, false))
            return QStringLiteral("--alphabet 只能含可打印的 ASCII 字符（不含空格）：“%1”")
                .arg(text);
        symbols = text.toLatin1();
        // indexOf gives a symbol's first place, which differs from i at a repeat: in ABA the last
        // A is at 2 but is found at 0.
        for (int i = 0; i < symbols.size(); ++i) {
            if (symbols.indexOf(symbols[i]) != i)
                return QStringLiteral("--alphabet 中的字符“%1”重复了").arg(QLatin1Char(symbols[i]));
        }
        dashed = options.isSet("dashes");
    }
    // A symbol found in any of the kinds is dropped, and no member of a kind is kept to stand for
    // the rest. The filter builds a new array, so the order of the remaining symbols is unchanged.
    if (options.isSet("no-look-alikes")) {
        QByteArray kept;
        for (const char c : symbols) {
            if (std::none_of(std::begin(kLookAlikeKinds), std::end(kLookAlikeKinds),
                             [c](const char *kind) { return std::strchr(kind, c); }))
                kept.append(c);
        }
        symbols = kept;
    }
    // Tested after the filter, because an alphabet that was long enough as typed may have lost too
    // many symbols to it.
    if (symbols.size() < 2)
        return options.isSet("no-look-alikes")
                   ? QStringLiteral("去掉易看错的字符后，字符集只剩 %1 个字符，至少需要 2 个")
                         .arg(symbols.size())
                   : QStringLiteral("--alphabet 至少需要 2 个字符");
    return std::nullopt;
}

// The batch's shape and count from the options (a count only when
// making one): every code has symbols to draw, all the symbols asked for,
// as a code of dashes alone, or one shorter than --length says, could
// repeat or surprise a script.
std::optional<QString> requestOf(const Options &options, Task task, BatchRequest &request)
{
    QByteArray symbols;
    bool dashed = false;
    if (const auto what = alphabetOf(options, symbols, dashed))
        return what;
    for (const char *affix : {"prefix", "suffix"}) {
        if (!printable(options.value(affix), true))
            return QStringLiteral("%1 只能含可打印的 ASCII 字符，不能含换行等控制字符")
                .arg(quoted(QLatin1String(affix)));
    }
    // A number that is not read below stays 0, so a request for typed codes carries a count of 0.
    std::int64_t length = 0, count = 0, dashes = 0;
    if (const auto what = options.number("length", length))
        return what;
    if (task == kMake) {
        if (const auto what = options.number("count", count))
            return what;
    }
    if (dashed) {
        if (const auto what = options.number("dashes", dashes))
            return what;
    }
    // These range checks prepare the division below: with 0 <= dashes < length, dashes + 1 cannot
    // overflow, groups is at least 1, and each group can have a symbol.
    if (dashed && dashes < 0)
        return QStringLiteral("--dashes 不能为负数：%1").arg(dashes);
    if (length < 1)
        return QStringLiteral("--length 应至少为 1：%1").arg(length);
    if (dashed && dashes >= length)
        return QStringLiteral("--dashes 应小于 --length，每组至少一个字符：--length=%1 --dashes=%2")
            .arg(length)
            .arg(dashes);
    const std::int64_t groups = dashed ? dashes + 1 : 1;
    if (length % groups != 0) {
        // The nearest lengths that do divide are offered. For --length=14 --dashes=3 there are 4
        // groups, so below is 14 / 4 * 4 = 12 and the message says 12 or 16. Since length is at
        // least groups, below is never 0; the upper one saturates for lengths near the 64-bit
        // limit.
        const std::int64_t below = length / groups * groups;
        return QStringLiteral("--length=%1 不能平均分成 %2 组：可用 %3 或 %4")
            .arg(length)
            .arg(groups)
            .arg(below)
            .arg(saturatingAdd(below, groups));
    }
    // The check symbol takes one of the length's places, so a length of 1 would leave nothing for
    // it to be computed from.
    if (options.isSet("check-symbol") && length < 2)
        return QStringLiteral("--check-symbol 需要 --length 至少为 2：校验符也算一位");
    // Zero is let through here; readCommandLine turns it into Action::Nothing.
    if (count < 0)
        return QStringLiteral("--count 不能为负数：%1").arg(count);
    // Leaves no time header without codes under it, as the help promises for a batch that made
    // none. From here on nothing can fail, so the request is filled after all checks have passed.
    request.keepLoneHeader = false;
    request.alphabet = symbols;
    request.length = length;
    request.count = count;
    // Without groups the request's dashes keep their default, which is not the same as setting
    // them to 0.
    if (dashed)
        request.dashes = dashes;
    request.prefix = options.value("prefix").toLatin1();
    request.suffix = options.value("suffix").toLatin1();
    request.checkSymbol = options.isSet("check-symbol");
    return std::nullopt;
}

CommandLine::Action actionOf(const Options &options, Task task)
{
    // The redeeming tasks do not tell a use from its undoing, as both take the same options; the
    // flag itself decides after the switch.
    switch (task) {
    case kMake:
        return CommandLine::Action::Run;
    case kPublish:
        return CommandLine::Action::Publish;
    case kCreateLedger:
        return CommandLine::Action::CreateLedger;
    case kVerifyFile:
    case kVerifyDatabase:
        return CommandLine::Action::Verify;
    case kRedeemShaped:
    case kRedeemLoose:
    case kRedeemDatabase:
        break;
    }
    return options.isSet("unredeem") ? CommandLine::Action::Unredeem : CommandLine::Action::Redeem;
}

} // namespace

CommandLine readCommandLine(const QStringList &arguments)
{
    Options options;
    const QString unparsed = options.parse(arguments);
    if (!unparsed.isEmpty())
        return wrong(unparsed);
    CommandLine command;
    // Answered before the other checks, so --help works beside options that would clash, though
    // not beside ones the parser could not read. Given both, --help wins over --version.
    if (options.isSet("help") || options.isSet("version")) {
        command.action =
            options.isSet("help") ? CommandLine::Action::Help : CommandLine::Action::Version;
        command.text =
            options.isSet("help")
                ? commandHelp()
                : QStringLiteral("coupon-codes %1\n").arg(QStringLiteral(COUPON_VERSION));
        return command;
    }
    // A database's address, not a file's name.
    const bool toDatabase =
        options.isSet("ledger") && DatabaseConnection::isAddress(options.value("ledger"));
    Task task = kMake;
    QString word;
    if (auto what = taskOf(options, toDatabase, task, word))
        return wrong(*what);
    if (auto what = refusedOption(options, task, word))
        return wrong(*what);
    if (auto what = wrongValue(options, task, toDatabase))
        return wrong(*what);
    // The wait when --wait is not given, in seconds; it equals the 5000 ms default of
    // lockTimeoutMs.
    std::int64_t waitSeconds = 5;
    if (options.isSet("wait")) {
        if (const auto what = options.number("wait", waitSeconds))
            return wrong(*what);
        // Large values are accepted and cut to a day further down, before the multiplication:
        // 86400 s gives 86400000 ms, which fits a 32-bit int.
        if (waitSeconds < 0)
            return wrong(QStringLiteral("--wait 不能为负数：%1").arg(waitSeconds));
    }
    if (task & kShaping) {
        if (auto what = requestOf(options, task, command.request))
            return wrong(*what);
    }
    command.action = actionOf(options, task);
    // The task is tested too, because the other tasks leave the count at 0. Coming after
    // requestOf, this still reports a wrong length or alphabet when the count is 0.
    if (task == kMake && command.request.count == 0) {
        command.action = CommandLine::Action::Nothing;
        command.text = QStringLiteral("--count 为 0：没有要生成的优惠码，文件未改动");
        return command;
    }
    command.shaped = (task & kShaping) != 0;
    command.print = options.isSet("print");
    // A day at most: beyond it a script had better be told.
    command.lockTimeoutMs = int(std::min<std::int64_t>(waitSeconds, 86400) * 1000);
    // Set before ledgerName, whose default is derived from it: a ledger file goes beside whichever
    // code file was chosen.
    command.fileName = options.isSet("file") ? options.value("file") : CodeFile::fileName();
    command.ledgerName = options.isSet("ledger") ? options.value("ledger")
                                                 : LedgerFile::besideCodeFile(command.fileName);
    command.note = options.value("note");
    command.codes = options.positional();
    command.database = toDatabase;
    return command;
}
