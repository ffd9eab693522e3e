// A window's icon from the program's own resources.
#include "window_icon.h"

#include <QSize>

// Outside any namespace, as the resource's own initialiser is; called before
// the resources are read, since a static library's may not have run.
static void initIconResources()
{
    Q_INIT_RESOURCE(icons);
}

QIcon iconFromResources(const QString &folder)
{
    initIconResources();
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 256})
        icon.addFile(QStringLiteral("%1/%2.png").arg(folder).arg(size), QSize(size, size));
    return icon;
}
