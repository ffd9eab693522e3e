// Application attributes set before the application object exists.
#include "application_setup.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

void prepareApplication()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
}

bool installChineseQtTexts()
{
    // Kept for the program's life: the application only points to it.
    static QTranslator texts;
    const QString name = QStringLiteral("qtbase_zh_CN");
    const bool loaded = texts.load(name, QDir(QCoreApplication::applicationDirPath())
                                             .filePath(QStringLiteral("translations"))) ||
                        texts.load(name, QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    return loaded && QCoreApplication::installTranslator(&texts);
}
