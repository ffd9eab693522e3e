/*
 * Shows one form in a dialog and exits with the event loop's result.
 */
#include "alphabets.h"
#include "application_setup.h"
#include "ui_form.h"

#include <QApplication>
#include <QDialog>

int main(int argc, char *argv[])
{
    buildAlphabets();
    // No QApplication exists yet at this point.
    prepareApplication();
    QApplication application(argc, argv);
    QDialog dialog;
    Ui_Form form;
    form.setupUi(&dialog);
    dialog.show();
    return application.exec();
}
