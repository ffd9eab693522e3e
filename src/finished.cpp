#include "alphabets.h"
#include "ui_form.h"

#include <QApplication>
#include <QDialog>

int main(int argc, char *argv[])
{
    buildAlphabets();
    // Scale with the screen; this must be set before the application exists.
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication application(argc, argv);
    QDialog dialog;
    Ui_Form form;
    form.setupUi(&dialog);
    dialog.show();
    return application.exec();
}
