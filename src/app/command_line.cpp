// What the coupon-codes command is asked for: its options read and checked, or what is wrong.
#include "command_line.h"

#include "alphabets.h"
#include "code_file.h"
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
    for (const QChar c : text) {
        if (c.unicode() < (spaceAllowed ? 0x20 : 0x21) || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

// The command's --help, in the users' language.
QString commandHelp()
{
    return QStringLiteral(
        "用法：coupon-codes --section=1|2|3|4 --length=位数 --count=个数 [选项]…\n"
        "　或：coupon-codes --alphabet=字符 --length=位数 --count=个数 [选项]…\n"
        "　或：coupon-codes --verify --section=N|--alphabet=字符 --length=位数 [选项]… [优惠码]…\n"
        "　或：coupon-codes --redeem|--unredeem [--section=N|--alphabet=字符 --length=位数 …] "
        "[优惠码]…\n"
        "　或：coupon-codes --verify|--redeem|--unredeem --ledger=postgresql://… [优惠码]…\n"
        "　或：coupon-codes --create-ledger|--publish --ledger=postgresql://… [--file=PATH]\n"
        "生成不重复、不可猜测的随机优惠码，追加到当前文件夹的 Code.txt 中，\n"
        "与窗口程序的四个部分相同：同样的时间标题、同样的文件锁，\n"
        "文件中已有的优惠码不会再次生成。\n"
        "\n"
        "选项：\n"
        "  --section=N         使用窗口的第 N 部分：1 大写字母，2 数字，\n"
        "                      3 用“-”分组的大写字母（需要 --dashes），4 大写字母与数字\n"
        "  --alphabet=CHARS    自定义字符集：2 到 94 个不重复的可打印 ASCII 字符，不含空格\n"
        "  --length=L          每个优惠码的字符数（分组时不计“-”，含校验符），至少为 1\n"
        "  --count=N           要生成的个数；为 0 时不改动文件\n"
        "  --dashes=D          “-”的数量，优惠码分为 D+1 组，每组字符数相同：\n"
        "                      L 须能被 D+1 整除\n"
        "  --no-look-alikes    去掉易看错的字符：0、O、1、I、L（以及 o、i、l）\n"
        "  --prefix=TEXT       加在每个优惠码前面的可打印 ASCII 文本\n"
        "  --suffix=TEXT       加在每个优惠码后面的可打印 ASCII 文本\n"
        "  --check-symbol      每个优惠码的最后一位（在后缀之前）是由其余各位算出的校验符，\n"
        "                      取自同一字符集：任何一位输错、相邻两位颠倒都能发现\n"
        "                      （字符集只有 2 个字符时只能发现输错一位）；L 至少为 2\n"
        "  --verify            不生成，而是核对优惠码（参数中的，或标准输入中每行一个）\n"
        "                      是否已发放：选项须与生成时相同。每个优惠码在标准输出上\n"
        "                      占一行：规范写法、制表符、已发放/未发放/校验符不对/格式不对，\n"
        "                      已发放的再加制表符和写入它的那批的时间标题。空格和“-”\n"
        "                      可随意，字母大小写、0 与 O、1 与 I、L 按字符集读，\n"
        "                      全角字符按半角读，漏写的前缀或后缀可以省略。\n"
        "                      只读已完整写完的批次：正在生成的批次先等它结束\n"
        "  --print             生成的优惠码写入文件并同步到磁盘、文件释放后，再每行一个\n"
        "                      写到标准输出（失败时什么也不输出）；读的一方提前退出不影响\n"
        "                      文件和退出状态；标准输出不能是要写入的文件本身\n"
        "  --redeem            核销优惠码（参数中的，或标准输入中每行一个）：它须在文件中\n"
        "                      已完整写完的批次里，且未被核销过；核销记录追加到核销记录文件\n"
        "                      并同步到磁盘后，才输出：优惠码、制表符、已核销、制表符、时间。\n"
        "                      已核销过的输出“已使用”和当时的时间，不在文件中的输出“未发放”，\n"
        "                      可能是两个不同优惠码的输出“有歧义”。不给 --section 或 --alphabet\n"
        "                      时，在文件中所有批次的优惠码里查找（空格、“-”、大小写、\n"
        "                      0 与 O、1 与 I、L 可随意）。--verify 也会说出已使用的优惠码\n"
        "  --unredeem          撤销误操作的核销：另记一条“已撤销”记录（核销记录从不改写），\n"
        "                      输出：优惠码、制表符、已撤销、制表符、时间；未核销的输出“未使用”\n"
        "  --ledger=PATH       核销记录文件，默认在优惠码文件旁边，以它命名：Code.txt 的是\n"
        "                      Code.redeemed.txt；每行一条：优惠码、已核销或已撤销、时间、\n"
        "                      计算机名、备注、校验\n"
        "  --ledger=postgresql://用户@服务器[:端口]/数据库\n"
        "                      改用多台收银台共用的 PostgreSQL 核销数据库（libpq 的连接地址；\n"
        "                      密码放在密码文件 ~/.pgpass 或 PGPASSWORD 中，也可用 PGHOST 等\n"
        "                      环境变量和服务文件）：--verify、--redeem、--unredeem 在数据库中\n"
        "                      所有已发布的优惠码里查找（不用 --section 等），每次核销在一条\n"
        "                      语句中核对并记下，收银台不需要 Code.txt；5 秒内连不上时输出\n"
        "                      “无法连接核销数据库：原因”，退出状态 1，什么也不核销。\n"
        "                      生成时给出它，写完后把这批优惠码发布到数据库\n"
        "  --create-ledger     在 --ledger 给出的数据库中建好核销表（已有则不改动），并在\n"
        "                      标准输出上给出收银台角色的授权语句：只能读优惠码、追加核销记录\n"
        "  --publish           把 --file 中已完整写完的批次的优惠码和它旁边核销记录文件中的\n"
        "                      记录发布到 --ledger 给出的数据库：全部发布或什么也不发布；\n"
        "                      已发布过的不会重复，新的批次再运行一次即可\n"
        "  --note=TEXT         写入每条核销记录的备注，如订单号\n"
        "  --file=PATH         追加到（或核对、核销）的文件，默认为当前文件夹中的 Code.txt\n"
        "  --wait=SECONDS      文件正被其他程序写入时最多等待的秒数，默认为 5\n"
        "  --help              显示本帮助并退出\n"
        "  --version           显示版本并退出\n"
        "\n"
        "L、N、D 的写法与窗口的输入框相同：前后可有空格，可用全角数字，\n"
        "数字之间可有单个下划线（如 1_000）。参数有误时不会创建或改动文件。\n"
        "\n"
        "示例：\n"
        "  coupon-codes --section=4 --length=16 --count=1000\n"
        "  coupon-codes --section=4 --length=12 --count=500 --no-look-alikes --prefix=VIP-\n"
        "  coupon-codes --section=3 --length=12 --dashes=2 --count=100 --check-symbol\n"
        "  coupon-codes --verify --section=3 --length=12 --dashes=2 --check-symbol abcd-efgh-ijkl\n"
        "  coupon-codes --redeem --note=订单1024 abcd-efgh-ijkl\n"
        "  coupon-codes --publish --ledger=postgresql://shop@db.example.com/coupons\n"
        "  coupon-codes --redeem --ledger=postgresql://till1@db.example.com/coupons "
        "abcd-efgh-ijkl\n"
        "\n"
        "结果写在标准错误上，与窗口的提示相同。标准错误是终端时显示进度；\n"
        "Ctrl+C（以及 SIGTERM、SIGHUP、SIGQUIT）停止生成，已写入的完整优惠码保留。\n"
        "\n"
        "退出状态：\n"
        "  0  生成成功（--count=0 时什么也不做）；--verify：每个优惠码都已发放\n"
        "  1  无法写入文件、磁盘空间或内存不足、文件正被其他程序使用：文件恢复原样；\n"
        "     --verify、--redeem 时无法读取文件、核销记录，或无法写入核销记录（这时什么也\n"
        "     没有核销），或无法写出结果；连不上核销数据库，或与它的连接中断（已输出的\n"
        "     结果都已记下）；--publish 失败（数据库未改动）；生成时给了数据库而发布失败\n"
        "     （优惠码已在文件中）；--print 时优惠码已写入文件，\n"
        "     但未能全部写到标准输出；或帮助、版本信息无法写出\n"
        "  2  参数错误：文件未被创建或改动（标准输出或标准错误就是该文件、\n"
        "     --print 时标准输出已关闭、--verify 时没有要核对的优惠码，也算参数错误）\n"
        "  3  不重复的优惠码已用尽：剩下的都已生成\n"
        "  4  已取消：已生成的优惠码保留；--publish 取消时数据库未改动\n"
        "  5  --verify、--redeem：有优惠码未发放、校验符不对、格式不对或有歧义；\n"
        "     --unredeem：有优惠码未使用或未发放\n"
        "  6  --verify、--redeem：有优惠码已使用，而没有上一条的情况\n"
        "一个优惠码也没有生成时，文件保持原样，不会留下单独的时间标题。\n");
}

} // namespace

int exitStatusOf(const BatchOutcome &outcome)
{
    using Kind = BatchOutcome::Kind;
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

CommandLine readCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption section(QStringLiteral("section"), QString(), QStringLiteral("N"));
    const QCommandLineOption alphabet(QStringLiteral("alphabet"), QString(),
                                      QStringLiteral("CHARS"));
    const QCommandLineOption length(QStringLiteral("length"), QString(), QStringLiteral("L"));
    const QCommandLineOption count(QStringLiteral("count"), QString(), QStringLiteral("N"));
    const QCommandLineOption dashes(QStringLiteral("dashes"), QString(), QStringLiteral("D"));
    const QCommandLineOption noLookAlikes(QStringLiteral("no-look-alikes"));
    const QCommandLineOption prefix(QStringLiteral("prefix"), QString(), QStringLiteral("TEXT"));
    const QCommandLineOption suffix(QStringLiteral("suffix"), QString(), QStringLiteral("TEXT"));
    const QCommandLineOption file(QStringLiteral("file"), QString(), QStringLiteral("PATH"));
    const QCommandLineOption checkSymbol(QStringLiteral("check-symbol"));
    const QCommandLineOption verify(QStringLiteral("verify"));
    const QCommandLineOption print(QStringLiteral("print"));
    const QCommandLineOption wait(QStringLiteral("wait"), QString(), QStringLiteral("SECONDS"));
    const QCommandLineOption redeem(QStringLiteral("redeem"));
    const QCommandLineOption unredeem(QStringLiteral("unredeem"));
    const QCommandLineOption ledger(QStringLiteral("ledger"), QString(), QStringLiteral("PATH"));
    const QCommandLineOption note(QStringLiteral("note"), QString(), QStringLiteral("TEXT"));
    const QCommandLineOption publish(QStringLiteral("publish"));
    const QCommandLineOption createLedger(QStringLiteral("create-ledger"));
    const QCommandLineOption help(QStringLiteral("help"));
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOptions({section,      alphabet, length,   count,       dashes, noLookAlikes,
                       prefix,       suffix,   file,     checkSymbol, verify, print,
                       wait,         redeem,   unredeem, ledger,      note,   publish,
                       createLedger, help,     version});

    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return wrong(QStringLiteral("未知的选项：%1").arg(quoted(unknown.first())));
        // The parser's own words are English; the option it names is kept.
        const QRegularExpressionMatch named =
            QRegularExpression(QStringLiteral("'([^']*)'")).match(parser.errorText());
        const QString option = named.hasMatch() ? named.captured(1) : parser.errorText();
        if (parser.errorText().startsWith(QLatin1String("Missing value")))
            return wrong(QStringLiteral("%1 缺少值").arg(option));
        return wrong(QStringLiteral("%1 不带值").arg(option));
    }
    if (parser.isSet(help)) {
        CommandLine command;
        command.action = CommandLine::Action::Help;
        command.text = commandHelp();
        return command;
    }
    if (parser.isSet(version)) {
        CommandLine command;
        command.action = CommandLine::Action::Version;
        command.text = QStringLiteral("coupon-codes %1\n").arg(QStringLiteral(COUPON_VERSION));
        return command;
    }
    const bool verifying = parser.isSet(verify);
    const bool redeeming = parser.isSet(redeem);
    const bool undoing = parser.isSet(unredeem);
    if (int(verifying) + int(redeeming) + int(undoing) > 1)
        return wrong(QStringLiteral("--verify、--redeem 和 --unredeem 只能用其中一个"));
    // Codes typed back: verified, redeemed, or their redemption undone.
    const bool typedBack = verifying || redeeming || undoing;
    const QString mode = quoted(verifying   ? verify.names().first()
                                : redeeming ? redeem.names().first()
                                            : unredeem.names().first());
    if (!typedBack && !parser.positionalArguments().isEmpty())
        return wrong(QStringLiteral("多余的参数：%1").arg(parser.positionalArguments().first()));
    if (typedBack && parser.isSet(count))
        return wrong(
            QStringLiteral("%1 不用 --count：要处理的优惠码写在参数中或标准输入中").arg(mode));
    if (typedBack && parser.isSet(print))
        return wrong(QStringLiteral("--print 只用于生成，不用于 %1").arg(mode));
    // A database's address, not a file's name.
    const bool toDatabase =
        parser.isSet(ledger) && DatabaseConnection::isAddress(parser.value(ledger));
    const bool publishing = parser.isSet(publish) || parser.isSet(createLedger);
    if (!typedBack && !publishing && parser.isSet(ledger) && !toDatabase)
        return wrong(QStringLiteral("--ledger 只用于 --verify、--redeem 和 --unredeem；"
                                    "生成时只能是核销数据库的地址（postgresql://…）"));
    if (!redeeming && !undoing && parser.isSet(note))
        return wrong(QStringLiteral("--note 只用于 --redeem 和 --unredeem"));
    if (parser.isSet(ledger) && parser.value(ledger).isEmpty())
        return wrong(QStringLiteral("--ledger 的值不能为空"));
    for (const QChar c : parser.value(note)) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            return wrong(QStringLiteral("--note 不能含制表符、换行等控制字符"));
    }
    if (parser.isSet(file) && parser.value(file).isEmpty())
        return wrong(QStringLiteral("--file 的值不能为空"));

    // The numbers, by the rule of the window's fields.
    const auto number = [&](const QCommandLineOption &option,
                            std::int64_t &value) -> std::optional<QString> {
        const QString name = quoted(option.names().first());
        if (!parser.isSet(option))
            return QStringLiteral("缺少 %1").arg(name);
        const auto parsed = parseNumberField(parser.value(option));
        if (!parsed)
            return QStringLiteral("%1 的值不是整数：“%2”").arg(name, parser.value(option));
        value = *parsed;
        return std::nullopt;
    };

    std::int64_t waitSeconds = 5;
    if (parser.isSet(wait)) {
        if (const auto what = number(wait, waitSeconds))
            return wrong(*what);
        if (waitSeconds < 0)
            return wrong(QStringLiteral("--wait 不能为负数：%1").arg(waitSeconds));
    }
    // What every action that uses the file takes alike.
    const auto withFile = [&](CommandLine command) {
        command.print = parser.isSet(print);
        // A day at most: beyond it a script had better be told.
        command.lockTimeoutMs = int(std::min<std::int64_t>(waitSeconds, 86400) * 1000);
        command.fileName = parser.isSet(file) ? parser.value(file) : CodeFile::fileName();
        command.ledgerName = parser.isSet(ledger) ? parser.value(ledger)
                                                  : LedgerFile::besideCodeFile(command.fileName);
        command.note = parser.value(note);
        command.codes = parser.positionalArguments();
        command.database = toDatabase;
        return command;
    };

    // The database's own tasks: its tables made, or the file's codes and
    // records put there.
    if (publishing) {
        const QCommandLineOption &task = parser.isSet(publish) ? publish : createLedger;
        if (parser.isSet(publish) && parser.isSet(createLedger))
            return wrong(QStringLiteral("--publish 和 --create-ledger 只能用其中一个"));
        if (typedBack)
            return wrong(
                QStringLiteral("%1 不能与 %2 同用").arg(quoted(task.names().first()), mode));
        if (!toDatabase)
            return wrong(QStringLiteral("%1 需要 --ledger=postgresql://…（核销数据库的地址）")
                             .arg(quoted(task.names().first())));
        for (const QCommandLineOption *other :
             {&section, &alphabet, &length, &count, &dashes, &noLookAlikes, &prefix, &suffix,
              &checkSymbol, &print, &note, &file}) {
            if (parser.isSet(*other) && (other != &file || parser.isSet(createLedger)))
                return wrong(
                    QStringLiteral("%1 不用 %2")
                        .arg(quoted(task.names().first()), quoted(other->names().first())));
        }
        if (!parser.positionalArguments().isEmpty())
            return wrong(
                QStringLiteral("多余的参数：%1").arg(parser.positionalArguments().first()));
        CommandLine command;
        command.action = parser.isSet(publish) ? CommandLine::Action::Publish
                                               : CommandLine::Action::CreateLedger;
        return withFile(command);
    }

    // Looked up among the database's codes, whatever their shape.
    if (typedBack && toDatabase) {
        for (const QCommandLineOption *shaping : {&section, &alphabet, &length, &dashes, &prefix,
                                                  &suffix, &checkSymbol, &noLookAlikes}) {
            if (parser.isSet(*shaping))
                return wrong(QStringLiteral("用核销数据库时在其中所有优惠码里查找，不用 %1")
                                 .arg(quoted(shaping->names().first())));
        }
        CommandLine command;
        command.action = verifying   ? CommandLine::Action::Verify
                         : redeeming ? CommandLine::Action::Redeem
                                     : CommandLine::Action::Unredeem;
        command.shaped = false;
        return withFile(command);
    }

    // Redeemed without a shape: looked up among all the file's codes.
    if ((redeeming || undoing) && !parser.isSet(section) && !parser.isSet(alphabet)) {
        for (const QCommandLineOption *shaping :
             {&length, &dashes, &prefix, &suffix, &checkSymbol, &noLookAlikes}) {
            if (parser.isSet(*shaping))
                return wrong(QStringLiteral("%1 需要 --section 或 --alphabet")
                                 .arg(quoted(shaping->names().first())));
        }
        CommandLine command;
        command.action = redeeming ? CommandLine::Action::Redeem : CommandLine::Action::Unredeem;
        command.shaped = false;
        return withFile(command);
    }

    // The alphabet: a section's, or the user's own.
    QByteArray symbols;
    bool dashed = false;
    if (parser.isSet(section) == parser.isSet(alphabet))
        return wrong(QStringLiteral("需要 --section 或 --alphabet 两者之一"));
    if (parser.isSet(section)) {
        const auto chosenNumber = parseNumberField(parser.value(section));
        const Section *chosen =
            chosenNumber ? sectionNumbered(int(std::clamp<std::int64_t>(*chosenNumber, 0, 5)))
                         : nullptr;
        if (!chosen)
            return wrong(
                QStringLiteral("--section 的值应为 1、2、3 或 4：“%1”").arg(parser.value(section)));
        symbols = chosen->alphabet();
        dashed = chosen->dashed;
        if (dashed && !parser.isSet(dashes))
            return wrong(QStringLiteral("第 3 部分需要 --dashes"));
        if (!dashed && parser.isSet(dashes))
            return wrong(QStringLiteral("--dashes 只用于 --section=3 或 --alphabet"));
    } else {
        const QString text = parser.value(alphabet);
        if (!printable(text, false))
            return wrong(
                QStringLiteral("--alphabet 只能含可打印的 ASCII 字符（不含空格）：“%1”").arg(text));
        symbols = text.toLatin1();
        for (int i = 0; i < symbols.size(); ++i) {
            if (symbols.indexOf(symbols[i]) != i)
                return wrong(
                    QStringLiteral("--alphabet 中的字符“%1”重复了").arg(QLatin1Char(symbols[i])));
        }
        dashed = parser.isSet(dashes);
    }
    if (parser.isSet(noLookAlikes)) {
        QByteArray kept;
        for (const char c : symbols) {
            if (std::none_of(std::begin(kLookAlikeKinds), std::end(kLookAlikeKinds),
                             [c](const char *kind) { return std::strchr(kind, c); }))
                kept.append(c);
        }
        symbols = kept;
    }
    if (symbols.size() < 2) {
        return wrong(parser.isSet(noLookAlikes)
                         ? QStringLiteral("去掉易看错的字符后，字符集只剩 %1 个字符，至少需要 2 个")
                               .arg(symbols.size())
                         : QStringLiteral("--alphabet 至少需要 2 个字符"));
    }

    for (const QCommandLineOption *affix : {&prefix, &suffix}) {
        if (!printable(parser.value(*affix), true))
            return wrong(QStringLiteral("%1 只能含可打印的 ASCII 字符，不能含换行等控制字符")
                             .arg(quoted(affix->names().first())));
    }
    std::int64_t lengthValue = 0, countValue = 0, dashesValue = 0;
    if (const auto what = number(length, lengthValue))
        return wrong(*what);
    if (!typedBack) {
        if (const auto what = number(count, countValue))
            return wrong(*what);
    }
    if (dashed) {
        if (const auto what = number(dashes, dashesValue))
            return wrong(*what);
    }

    // Every code has symbols to draw, all the symbols asked for: a code of
    // dashes alone, or one shorter than --length says, could repeat or
    // surprise a script.
    if (dashed && dashesValue < 0)
        return wrong(QStringLiteral("--dashes 不能为负数：%1").arg(dashesValue));
    if (lengthValue < 1)
        return wrong(QStringLiteral("--length 应至少为 1：%1").arg(lengthValue));
    if (dashed && dashesValue >= lengthValue)
        return wrong(QStringLiteral("--dashes 应小于 --length，每组至少一个字符：--length=%1 "
                                    "--dashes=%2")
                         .arg(lengthValue)
                         .arg(dashesValue));
    const std::int64_t groups = dashed ? dashesValue + 1 : 1;
    if (lengthValue % groups != 0) {
        const std::int64_t below = lengthValue / groups * groups;
        return wrong(QStringLiteral("--length=%1 不能平均分成 %2 组：可用 %3 或 %4")
                         .arg(lengthValue)
                         .arg(groups)
                         .arg(below)
                         .arg(saturatingAdd(below, groups)));
    }
    if (parser.isSet(checkSymbol) && lengthValue < 2)
        return wrong(QStringLiteral("--check-symbol 需要 --length 至少为 2：校验符也算一位"));
    if (countValue < 0)
        return wrong(QStringLiteral("--count 不能为负数：%1").arg(countValue));

    CommandLine command;
    if (typedBack) {
        command.action = verifying   ? CommandLine::Action::Verify
                         : redeeming ? CommandLine::Action::Redeem
                                     : CommandLine::Action::Unredeem;
    } else if (countValue == 0) {
        command.action = CommandLine::Action::Nothing;
        command.text = QStringLiteral("--count 为 0：没有要生成的优惠码，文件未改动");
        return command;
    } else {
        command.action = CommandLine::Action::Run;
    }
    command.request.keepLoneHeader = false;
    command.request.alphabet = symbols;
    command.request.length = lengthValue;
    command.request.count = countValue;
    if (dashed)
        command.request.dashes = dashesValue;
    command.request.prefix = parser.value(prefix).toLatin1();
    command.request.suffix = parser.value(suffix).toLatin1();
    command.request.checkSymbol = parser.isSet(checkSymbol);
    return withFile(command);
}
