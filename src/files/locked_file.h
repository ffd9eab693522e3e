// A file held under an exclusive lock for the length of one batch.
#ifndef LOCKED_FILE_H
#define LOCKED_FILE_H

#include "outcome.h"
#include <QFile>
#include <QString>

#include "stop_request.h"

class QElapsedTimer;

// Opens a file for reading and appending, creating it when missing, and
// holds an exclusive lock on it, so that two copies of the program never
// write it at once. Opened to read only, it is not created, and its lock
// tells the reader that no batch is writing it.
class LockedFile
{
public:
    enum class Mode { Append, Read };

    explicit LockedFile(const QString &fileName, Mode mode = Mode::Append);
    ~LockedFile();
    LockedFile(const LockedFile &) = delete;
    LockedFile &operator=(const LockedFile &) = delete;

    // Waits up to lockTimeoutMs for another holder of the file or its lock,
    // asking stop (when set) between tries: Stopped once it is requested.
    // Fails without opening it when it is no ordinary file (a pipe, a
    // device); opens the name again when the file locked was removed or
    // replaced while this copy waited.
    Outcome open(int lockTimeoutMs, const StopRequest *stop = nullptr);
    QFile &file() { return m_file; }
    // Whether this copy made the file.
    bool created() const { return m_created; }
    // Whether a file stood under the name, a link's target included, as
    // this copy came to it (a link to no file is no file).
    bool existedBefore() const { return m_existedBefore; }
    QString errorString() const { return m_error; }
    // Whether the name still names the file held: not once it was removed,
    // moved or replaced.
    bool stillNamed();

    // Lets other copies at the file; a file this copy created is closed too.
    void unlock();
    // Closes the file this copy created and removes it, before anyone else
    // can take its lock where the system allows.
    void closeAndRemove();

private:
    Outcome openAndLock(QElapsedTimer &waited, int lockTimeoutMs, const StopRequest *stop);

    QString m_fileName;
    Mode m_mode;
    QFile m_file;
    QString m_error;
    bool m_locked = false;
    bool m_created = false;
    bool m_existedBefore = false;
    bool m_createdLocked = false;
};

#endif
