// The coupon-codes command's options, each defined once.
#include "command_options.h"

#include <QStringList>

#include <cstring>
#include <iterator>

namespace
{

// Holds the command's options in one table, from which the parser's definitions, the refusals and
// the help are all made. A row gives the name without dashes, the value's placeholder (null for a
// flag), the mask of tasks that take the option and the help text; it may add a refusal of its own
// with the tasks it is meant for. The order of the rows is the order of the help, and also the
// order in which unsuitable options are looked for. A new row makes an option known to the parser,
// but its value has no effect until the command line's reading asks for it. The texts are read as
// UTF-8.
const OptionDef kOptions[] = {
    {"section", "N", kShaping,
     "使用窗口的第 N 部分：1 大写字母，2 数字，\n"
     "3 用“-”分组的大写字母（需要 --dashes），4 大写字母与数字"},
    {"alphabet", "CHARS", kShaping, "自定义字符集：2 到 94 个不重复的可打印 ASCII 字符，不含空格"},
    {"length", "L", kShaping, "每个优惠码的字符数（分组时不计“-”，含校验符），至少为 1"},
    {"count", "N", kMake, "要生成的个数；为 0 时不改动文件",
     "%2 不用 %1：要处理的优惠码写在参数中或标准输入中", kTypedBack},
    {"dashes", "D", kShaping,
     "“-”的数量，优惠码分为 D+1 组，每组字符数相同：\n"
     "L 须能被 D+1 整除"},
    {"no-look-alikes", nullptr, kShaping, "去掉易看错的字符：0、O、1、I、L（以及 o、i、l）"},
    {"prefix", "TEXT", kShaping, "加在每个优惠码前面的可打印 ASCII 文本"},
    {"suffix", "TEXT", kShaping, "加在每个优惠码后面的可打印 ASCII 文本"},
    {"check-symbol", nullptr, kShaping,
     "每个优惠码的最后一位（在后缀之前）是由其余各位算出的校验符，\n"
     "取自同一字符集：任何一位输错、相邻两位颠倒都能发现\n"
     "（字符集只有 2 个字符时只能发现输错一位）；L 至少为 2"},
    {"verify", nullptr, kVerifyFile | kVerifyDatabase,
     "不生成，而是核对优惠码（参数中的，或标准输入中每行一个）\n"
     "是否已发放：选项须与生成时相同。每个优惠码在标准输出上\n"
     "占一行：规范写法、制表符、已发放/未发放/校验符不对/格式不对，\n"
     "已发放的再加制表符和写入它的那批的时间标题。空格和“-”\n"
     "可随意，字母大小写、0 与 O、1 与 I、L 按字符集读，\n"
     "全角字符按半角读，漏写的前缀或后缀可以省略。\n"
     "只读已完整写完的批次：正在生成的批次先等它结束"},
    {"print", nullptr, kMake,
     "生成的优惠码写入文件并同步到磁盘、文件释放后，再每行一个\n"
     "写到标准输出（失败时什么也不输出）；读的一方提前退出不影响\n"
     "文件和退出状态；标准输出不能是要写入的文件本身",
     "%1 只用于生成，不用于 %2", kTypedBack},
    {"redeem", nullptr, kRedeemShaped | kRedeemLoose | kRedeemDatabase,
     "核销优惠码（参数中的，或标准输入中每行一个）：它须在文件中\n"
     "已完整写完的批次里，且未被核销过；核销记录追加到核销记录文件\n"
     "并同步到磁盘后，才输出：优惠码、制表符、已核销、制表符、时间。\n"
     "已核销过的输出“已使用”和当时的时间，不在文件中的输出“未发放”，\n"
     "可能是两个不同优惠码的输出“有歧义”。不给 --section 或 --alphabet\n"
     "时，在文件中所有批次的优惠码里查找（空格、“-”、大小写、\n"
     "0 与 O、1 与 I、L 可随意）。--verify 也会说出已使用的优惠码"},
    {"unredeem", nullptr, kRedeemShaped | kRedeemLoose | kRedeemDatabase,
     "撤销误操作的核销：另记一条“已撤销”记录（核销记录从不改写），\n"
     "输出：优惠码、制表符、已撤销、制表符、时间；未核销的输出“未使用”"},
    {"ledger", "PATH", kEveryTask,
     "核销记录文件，默认在优惠码文件旁边，以它命名：Code.txt 的是\n"
     "Code.redeemed.txt；每行一条：优惠码、已核销或已撤销、时间、\n"
     "计算机名、备注、校验\n"
     "--ledger=postgresql://用户@服务器[:端口]/数据库\n"
     "改用多台收银台共用的 PostgreSQL 核销数据库（libpq 的连接地址；\n"
     "密码放在密码文件 ~/.pgpass 或 PGPASSWORD 中，也可用 PGHOST 等\n"
     "环境变量和服务文件）：--verify、--redeem、--unredeem 在数据库中\n"
     "所有已发布的优惠码里查找（不用 --section 等），每次核销在一条\n"
     "语句中核对并记下，收银台不需要 Code.txt；5 秒内连不上时输出\n"
     "“无法连接核销数据库：原因”，退出状态 1，什么也不核销。\n"
     "生成时给出它，写完后把这批优惠码发布到数据库"},
    {"create-ledger", nullptr, kCreateLedger,
     "在 --ledger 给出的数据库中建好核销表（已有则不改动，较旧的升级），\n"
     "并在标准输出上给出收银台角色的授权语句：只能读优惠码、追加核销记录"},
    {"publish", nullptr, kPublish,
     "把 --file 中已完整写完的批次的优惠码和它旁边核销记录文件中的\n"
     "记录发布到 --ledger 给出的数据库：全部发布或什么也不发布；\n"
     "已发布过的不会重复，新的批次再运行一次即可"},
    {"note", "TEXT", kRedeemShaped | kRedeemLoose | kRedeemDatabase,
     "写入每条核销记录的备注，如订单号，最多 200 个字符", "%1 只用于 --redeem 和 --unredeem",
     kEveryTask},
    {"file", "PATH", kEveryTask & ~kCreateLedger,
     "追加到（或核对、核销）的文件，默认为当前文件夹中的 Code.txt"},
    {"wait", "SECONDS", kEveryTask, "文件正被其他程序写入时最多等待的秒数，默认为 5"},
    {"help", nullptr, kEveryTask, "显示本帮助并退出"},
    {"version", nullptr, kEveryTask, "显示版本并退出"},
};

// Where an option's help starts, after "  --name=VALUE".
constexpr int kHelpColumn = 22;

} // namespace

const OptionDef *commandOptions(std::size_t &count)
{
    // The table has no end marker, so the count has to go with the pointer. The rows are static
    // and stay valid for the whole run; callers must not free them.
    count = std::size(kOptions);
    return kOptions;
}

const OptionDef &commandOption(const char *name)
{
    // Names are compared whole and without dashes, so "count" is found and "--count" is not.
    for (const OptionDef &option : kOptions) {
        if (std::strcmp(option.name, name) == 0)
            return option;
    }
    // A name that is not in the table is a mistake in the program, not in the user's input. qFatal
    // ends the program, which is why no return follows it.
    qFatal("no option --%s", name);
}

QString commandHelp()
{
    // The usage lines are written by hand, unlike the list of options, so a new task or a changed
    // combination has to be entered here as well. The wide space before 或 lines it up with 用法
    // above.
    QString help = QStringLiteral(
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
        "选项：\n");
    // Each row gives its name and value, then its help in a column of its own, wrapped where the
    // row's text has line breaks; nothing is wrapped automatically.
    for (const OptionDef &option : kOptions) {
        QString named = QStringLiteral("  --") + QLatin1String(option.name);
        if (option.valueName)
            named += QLatin1Char('=') + QLatin1String(option.valueName);
        const QStringList lines = QString::fromUtf8(option.help).split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].startsWith(QLatin1String("--"))) {
                help += QStringLiteral("  ") + lines[i] + QLatin1Char('\n');
                continue;
            }
            // The name shares the first help line when it leaves at least two spaces before the
            // column: "  --length=L" has 12 characters and gets 10 spaces, and 20 is the longest
            // that fits. Other lines are indented by the full 22.
            const QString lead = i == 0 && named.size() < kHelpColumn - 1
                                     ? named.leftJustified(kHelpColumn)
                                     : QString(kHelpColumn, QLatin1Char(' '));
            // A name of 21 characters or more stands on a line of its own, with its help starting
            // below. This condition has to remain the exact opposite of the one above, or a name
            // would be printed twice or not at all.
            if (i == 0 && named.size() >= kHelpColumn - 1)
                help += named + QLatin1Char('\n');
            help += lead + lines[i] + QLatin1Char('\n');
        }
    }
    // The exit statuses listed here repeat the values of ExitStatus by hand, and the examples use
    // the options by name: a change to either has to be carried over to this text. It is appended
    // as it stands, with no arg() call, so a percent sign in it would need no care.
    help += QStringLiteral(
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
    return help;
}
