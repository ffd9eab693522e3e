// A window's icon from the program's own resources.
#ifndef WINDOW_ICON_H
#define WINDOW_ICON_H

#include <QIcon>
#include <QString>

// The icon whose pictures are FOLDER/16.png to FOLDER/256.png in the
// resources (":/icons" the generator's, ":/icons/redeem" the counter's), at
// the sizes it is drawn at, so that it shows without an icon theme or an SVG
// plugin.
QIcon iconFromResources(const QString &folder);

#endif
