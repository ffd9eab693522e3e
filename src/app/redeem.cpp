// The counter's program start: the redeeming window over Code.txt in the folder it was started
// from.
#include "application_setup.h"
#include "code_file.h"
#include "database_connection.h"
#include "platform.h"
#include "redeem_window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QStyleFactory>

namespace
{

QString usage()
{
    return QStringLiteral(
        "用法：coupon-redeem [--ledger=postgresql://用户@服务器[:端口]/数据库]\n"
        "优惠码核销窗口：输入或扫描优惠码，按回车核销。默认核对当前文件夹的 Code.txt，\n"
        "核销记录写在它旁边的 Code.redeemed.txt；给出 --ledger 时改用多台收银台共用的\n"
        "核销数据库（本次有效；在窗口中按 Alt+D 选择则下次启动仍用它）。\n");
}

QString versionText()
{
    return QStringLiteral("coupon-redeem %1\n").arg(QStringLiteral(COUPON_VERSION));
}

} // namespace

int main(int argc, char *argv[])
{
    // Before any file is opened, which would otherwise take a closed
    // stream's place and get the toolkit's warnings.
    platform::openStandardStreams();
    platform::failWritesPastSizeLimit();
    // --help and --version need no window, nor a display to open one on.
    if (argc == 2 && (qstrcmp(argv[1], "--help") == 0 || qstrcmp(argv[1], "--version") == 0))
        return platform::write(platform::Stream::Output,
                               qstrcmp(argv[1], "--help") == 0 ? usage() : versionText())
                   ? 0
                   : 1;
    prepareApplication();
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Its dialog and menus speak as its own texts do (the generator's form
    // keeps Qt's English OK).
    installChineseQtTexts();
    // --ledger=postgresql://…: the database many tills share, for this run.
    QCommandLineParser parser;
    const QCommandLineOption ledger(QStringLiteral("ledger"), QString(), QStringLiteral("URI"));
    const QCommandLineOption help(QStringLiteral("help"));
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOptions({ledger, help, version});
    if (!parser.parse(QApplication::arguments()) || !parser.positionalArguments().isEmpty() ||
        (parser.isSet(ledger) && !DatabaseConnection::isAddress(parser.value(ledger)))) {
        platform::write(platform::Stream::Error, usage());
        return 2;
    }
    for (int i = 1; i < argc; ++i)
        DatabaseConnection::hideArgument(argv[i]);
    if (parser.isSet(help) || parser.isSet(version))
        return platform::write(platform::Stream::Output,
                               parser.isSet(help) ? usage() : versionText())
                   ? 0
                   : 1;
    RedeemWindow window(CodeFile::fileName(), parser.value(ledger));
    window.show();
    return application.exec();
}
