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

int main(int argc, char *argv[])
{
    // Before any file is opened, which would otherwise take a closed
    // stream's place and get the toolkit's warnings.
    platform::openStandardStreams();
    platform::failWritesPastSizeLimit();
    prepareApplication();
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Its dialog and menus speak as its own texts do (the generator's form
    // keeps Qt's English OK).
    installChineseQtTexts();
    // --ledger=postgresql://…: the database many tills share, for this run.
    QCommandLineParser parser;
    const QCommandLineOption ledger(QStringLiteral("ledger"), QString(), QStringLiteral("URI"));
    parser.addOption(ledger);
    if (!parser.parse(QApplication::arguments()) || !parser.positionalArguments().isEmpty() ||
        (parser.isSet(ledger) && !DatabaseConnection::isAddress(parser.value(ledger)))) {
        platform::write(
            platform::Stream::Error,
            QStringLiteral("用法：coupon-redeem [--ledger=postgresql://用户@服务器[:端口]"
                           "/数据库]\n"));
        return 2;
    }
    RedeemWindow window(CodeFile::fileName(), parser.value(ledger));
    window.show();
    return application.exec();
}
