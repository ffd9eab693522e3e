// Which files a process has open, read from the system (Linux): a point a child reports by its
// state, for a test to act at, or a file a window must not keep open.
#ifndef OPEN_FILES_H
#define OPEN_FILES_H

#include <QDir>
#include <QFileInfo>
#include <QString>

#ifdef Q_OS_LINUX
// Whether the process pid has the file path open.
inline bool hasOpen(qint64 pid, const QString &path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo &descriptor : descriptors.entryInfoList(QDir::System | QDir::Files)) {
        if (!target.isEmpty() && descriptor.symLinkTarget() == target)
            return true;
    }
    return false;
}
#endif

#endif
