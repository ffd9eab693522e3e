// Memory under Linux's cgroups: the room left, page cache that can be reclaimed counted free.
#include "cgroup_memory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

namespace
{

constexpr qint64 kMiB = 1 << 20;

// Makes the parent folders first, since the rows name nested paths. A failed QVERIFY marks the
// test as failed but returns only from this helper; room() carries on after it.
void writeFile(const QString &path, const QByteArray &text)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
}

// The text of a cgroup value file: a decimal number of bytes and a newline, so bytes(300) gives
// 314572800.
QByteArray bytes(qint64 megabytes)
{
    return QByteArray::number(megabytes * kMiB) + "\n";
}

} // namespace

class tst_CgroupMemory : public QObject
{
    Q_OBJECT

private slots:
    void room_data();
    void room();
};

void tst_CgroupMemory::room_data()
{
    // A fixture folder as /proc/self/cgroup and /sys/fs/cgroup hold it:
    // paths under the folder and their text.
    QTest::addColumn<QList<QByteArray>>("paths");
    QTest::addColumn<QList<QByteArray>>("texts");
    QTest::addColumn<qint64>("room");

    // 328204288 bytes are 313 MiB and 7340032 are 7 MiB, which together make the 320 MiB in use.
    const QByteArray v2Stat = "anon 7340032\nfile 328204288\ninactive_file 328204288\n";
    // Only 320 - 313 = 7 MiB can't be reclaimed, which leaves 300 - 7 = 293 MiB of room.
    QTest::newRow("v2: 313 MiB of the 320 MiB used is inactive cache")
        << QList<QByteArray>{"proc/self/cgroup", "sys/fs/cgroup/batch/memory.max",
                             "sys/fs/cgroup/batch/memory.current",
                             "sys/fs/cgroup/batch/memory.stat"}
        << QList<QByteArray>{"0::/batch\n", bytes(300), bytes(320), v2Stat} << 293 * kMiB;
    // The group's own inactive_file is 0 and the total_ line holds the 313 MiB. Taking the wrong
    // one would give 300 - 320, so no room, instead of 293. The second line of proc/self/cgroup
    // names other controllers and must be passed over.
    QTest::newRow("v1: the same, counted over the group and those below it")
        << QList<QByteArray>{"proc/self/cgroup", "sys/fs/cgroup/memory/batch/memory.limit_in_bytes",
                             "sys/fs/cgroup/memory/batch/memory.usage_in_bytes",
                             "sys/fs/cgroup/memory/batch/memory.stat"}
        << QList<QByteArray>{"12:memory:/batch\n5:cpu,cpuacct:/batch\n", bytes(300), bytes(320),
                             "inactive_file 0\ntotal_inactive_file 328204288\n"}
        << 293 * kMiB;
    // The process is in /a/b, which has no limit of its own ("max"). The room comes from its
    // parent: 200 - 150 = 50 MiB.
    QTest::newRow("v2: a parent's limit is the tighter")
        << QList<QByteArray>{"proc/self/cgroup",
                             "sys/fs/cgroup/a/memory.max",
                             "sys/fs/cgroup/a/memory.current",
                             "sys/fs/cgroup/a/memory.stat",
                             "sys/fs/cgroup/a/b/memory.max",
                             "sys/fs/cgroup/a/b/memory.current",
                             "sys/fs/cgroup/a/b/memory.stat"}
        << QList<QByteArray>{"0::/a/b\n",         bytes(200),          bytes(150),
                             "inactive_file 0\n", QByteArray("max\n"), bytes(10),
                             "inactive_file 0\n"}
        << 50 * kMiB;
    // 300 - 310 is below zero; the room is given as 0, not as a negative number.
    QTest::newRow("v2: no cache to reclaim, more used than allowed")
        << QList<QByteArray>{"proc/self/cgroup", "sys/fs/cgroup/batch/memory.max",
                             "sys/fs/cgroup/batch/memory.current",
                             "sys/fs/cgroup/batch/memory.stat"}
        << QList<QByteArray>{"0::/batch\n", bytes(300), bytes(310), "inactive_file 0\n"} << 0LL;
    // The largest qint64 stands for no limit. This fixture has no memory.stat, so the answer must
    // come without one.
    QTest::newRow("v2: no limit anywhere")
        << QList<QByteArray>{"proc/self/cgroup", "sys/fs/cgroup/batch/memory.max",
                             "sys/fs/cgroup/batch/memory.current"}
        << QList<QByteArray>{"0::/batch\n", "max\n", bytes(310)}
        << std::numeric_limits<qint64>::max();
}

void tst_CgroupMemory::room()
{
    QFETCH(QList<QByteArray>, paths);
    QFETCH(QList<QByteArray>, texts);
    // A new folder for each row, removed when the function returns, so no row sees files left by
    // another.
    QTemporaryDir root;
    // paths and texts are paired by index, so a row must list as many texts as paths.
    for (int i = 0; i < paths.size(); ++i)
        writeFile(QDir(root.path()).filePath(QString::fromUtf8(paths[i])), texts[i]);
    // The fixture folder takes the place of the file system's root, so the test never reads the
    // machine's own cgroups.
    QTEST(qint64(cgroupMemoryRoom(root.path())), "room");
}

QTEST_MAIN(tst_CgroupMemory)
#include "tst_cgroup_memory.moc"
