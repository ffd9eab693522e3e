// What Linux's memory cgroups still allow the process, cache that can be reclaimed counted free.
#include "cgroup_memory.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <algorithm>
#include <limits>
#include <optional>

namespace
{

// Computes how many bytes the process may still take before a memory cgroup limit stops it.
// cgroupMemoryRoom finds the process's groups in /proc/self/cgroup, then climbs from each to the
// top of its hierarchy, reading the limit and usage files through readAll and number and keeping
// the smallest room found. An unreadable file reads as empty text, which number turns into no
// value, so that level is passed over.
QByteArray readAll(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A number from a file of one number, or from the line "name number" of a
// file such as memory.stat; nothing when it is not there (or "max").
std::optional<qint64> number(const QByteArray &text, const QByteArray &name = QByteArray())
{
    bool ok = false;
    qint64 value = 0;
    if (name.isEmpty()) {
        value = text.trimmed().toLongLong(&ok);
    } else {
        for (const QByteArray &line : text.split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            // The whole name must match, so inactive_file does not pick up the total_inactive_file
            // line.
            if (fields.size() == 2 && fields[0] == name) {
                value = fields[1].trimmed().toLongLong(&ok);
                break;
            }
        }
    }
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

std::int64_t cgroupMemoryRoom(const QString &root)
{
    std::int64_t room = std::numeric_limits<std::int64_t>::max();
    for (const QByteArray &line : readAll(root + QStringLiteral("/proc/self/cgroup")).split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        // Also drops the empty piece after the file's last newline.
        if (fields.size() < 3)
            continue;
        QString folder;
        QString limitName, usageName;
        QByteArray inactiveName;
        if (fields[0] == "0" && fields[1].isEmpty()) {
            folder = root + QStringLiteral("/sys/fs/cgroup");
            limitName = QStringLiteral("memory.max");
            usageName = QStringLiteral("memory.current");
            inactiveName = "inactive_file";
        } else if (fields[1].split(',').contains("memory")) {
            folder = root + QStringLiteral("/sys/fs/cgroup/memory");
            limitName = QStringLiteral("memory.limit_in_bytes");
            usageName = QStringLiteral("memory.usage_in_bytes");
            inactiveName = "total_inactive_file";
        } else {
            continue;
        }
        // A group's path may itself contain colons, so everything from the third field on is
        // joined again.
        QString group = QString::fromUtf8(fields.mid(2).join(':')).trimmed();
        for (;;) {
            const QString path =
                folder + (group == QLatin1String("/") ? QString() : group) + QLatin1Char('/');
            const auto limit = number(readAll(path + limitName));
            const auto usage = number(readAll(path + usageName));
            if (limit && usage) {
                // Without a figure for the cache, all usage counts as held, which errs towards
                // less room.
                const qint64 reclaimable =
                    number(readAll(path + QStringLiteral("memory.stat")), inactiveName).value_or(0);
                const qint64 held = std::max<qint64>(0, *usage - reclaimable);
                // With a limit of 1000, usage of 900 and 300 inactive, 600 is held and 400 is
                // left. Usage above the limit gives 0, not a negative room.
                room = std::min<std::int64_t>(room, std::max<qint64>(0, *limit - held));
            }
            if (group.isEmpty() || group == QLatin1String("/"))
                break;
            // Goes from /a/b to /a and then to the empty path, so the top folder is read too
            // before the loop ends.
            group = group.left(std::max(0, group.lastIndexOf(QLatin1Char('/'))));
        }
    }
    return room;
}
