// A test woken by the system at each change a writer makes to a folder's files (Linux's inotify),
// to act at a point of the writer's work without polling a clock.
#ifndef FILE_EVENTS_H
#define FILE_EVENTS_H

#include <QElapsedTimer>
#include <QFile>
#include <QString>

#ifdef Q_OS_LINUX
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

// Waits until reached() holds, asking it again each time a file of folder is
// created, written, closed or moved in; at most timeoutMs. Whether it held.
template <typename Reached>
bool waitForFileEvents(const QString &folder, Reached reached, int timeoutMs)
{
    const int events = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (events < 0)
        return false;
    const QByteArray path = QFile::encodeName(folder);
    ::inotify_add_watch(events, path.constData(),
                        IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE);
    QElapsedTimer waited;
    waited.start();
    bool held = reached();
    while (!held && waited.elapsed() < timeoutMs) {
        pollfd woken{events, POLLIN, 0};
        if (::poll(&woken, 1, int(timeoutMs - waited.elapsed())) > 0) {
            char drained[4096];
            while (::read(events, drained, sizeof drained) > 0) {
            }
        }
        held = reached();
    }
    ::close(events);
    return held;
}
#endif

#endif
