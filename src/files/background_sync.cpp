// Syncing a file to the disk on a second thread while it is written.
#include "background_sync.h"

#include "platform.h"

#include <QtGlobal>

#include <system_error>

void BackgroundSync::request()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_requested = true;
    }
    if (m_thread.joinable()) {
        m_wake.notify_one();
        return;
    }
    try {
        m_thread = std::thread(&BackgroundSync::run, this);
    } catch (const std::system_error &) {
        // No thread to be had: the final sync does all the work instead.
    }
}

QString BackgroundSync::stop()
{
    if (m_thread.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    return m_error;
}

void BackgroundSync::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_requested || m_stopping; });
        // After a failure, the batch is lost anyway.
        if (!m_requested || !m_error.isEmpty())
            return;
        m_requested = false;
        lock.unlock();
        QString error;
        if (!platform::syncHandle(m_handle))
            error = qt_error_string();
        lock.lock();
        m_error = error;
    }
}
