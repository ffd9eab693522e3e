// The counter's program start: the redeeming window over Code.txt in the folder it was started
// from.
#include "application_setup.h"
#include "code_file.h"
#include "platform.h"
#include "redeem_window.h"

#include <QApplication>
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
    RedeemWindow window(CodeFile::fileName());
    window.show();
    return application.exec();
}
