// The program's start: the form on its dialog.
#include "alphabets.h"
#include "application_setup.h"
#include "platform.h"
#include "random_source.h"
#include "ui_form.h"

#include <QApplication>
#include <QDialog>

int main(int argc, char *argv[])
{
    // Before any file is opened, which would otherwise take a closed
    // stream's place and get the toolkit's warnings.
    platform::openStandardStreams();
    platform::failWritesPastSizeLimit();
    RandomSource::process(); // keyed once, now, from the system's entropy source
    prepareApplication();
    QApplication application(argc, argv);
    QDialog dialog;
    Ui_Form form;
    form.setupUi(&dialog);
    dialog.show();
    return application.exec();
}
