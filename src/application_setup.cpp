// Application attributes set before the application object exists.
#include "application_setup.h"

#include <QCoreApplication>

void prepareApplication()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
}
