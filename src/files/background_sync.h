// Syncing a file to the disk on a second thread while it is written.
#ifndef BACKGROUND_SYNC_H
#define BACKGROUND_SYNC_H

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

// Forces a file's data onto the disk from a second thread while the batch
// goes on writing it, so that the final sync only waits for what came
// since the last request instead of all of it. Started on the first
// request; a failure is kept, so that the batch cannot be reported written
// after it.
class BackgroundSync
{
public:
    // handle: the open file's QFile::handle(), valid until stop().
    explicit BackgroundSync(int handle) : m_handle(handle) {}
    ~BackgroundSync() { stop(); }
    BackgroundSync(const BackgroundSync &) = delete;
    BackgroundSync &operator=(const BackgroundSync &) = delete;

    // Asks for a sync of everything written so far; returns at once.
    void request();
    // Waits for the syncs asked for and ends the thread. Returns the
    // system's reason if any of them failed, else an empty string.
    QString stop();

private:
    void run();

    const int m_handle;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_requested = false;
    bool m_stopping = false;
    QString m_error;
};

#endif
