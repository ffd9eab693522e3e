// A batch on a thread of its own, started from the window and reporting back to it.
#ifndef BATCH_RUNNER_H
#define BATCH_RUNNER_H

#include "batch.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <thread>

class CodeFile;

// Owns the long work of a batch: its thread, its file and its stop flag.
// The window only starts it and reacts to its signals, which arrive on the
// thread the runner lives in. One batch at a time; the destructor stops a
// running batch and waits for it.
class BatchRunner : public QObject
{
    Q_OBJECT

public:
    explicit BatchRunner(QObject *parent = nullptr);
    ~BatchRunner() override;

    // What the batches take from their surroundings; tests replace parts.
    // Its progress callback, when set, is told on the batch's own thread.
    BatchEnvironment &environment() { return m_environment; }

    bool isRunning() const { return m_running; }
    // Starts a batch; false, and nothing started, while one runs. Throws
    // std::bad_alloc, with nothing started, when there is no memory for it.
    [[nodiscard]] bool start(const BatchRequest &request);
    // Stops the running batch after its last whole code; finished follows.
    void cancel() { m_cancel = true; }
    // Closes the file of the batch that has finished: its outcome is told
    // before the file is let go.
    void closeFile();

signals:
    // A few times a second at most, while the batch runs.
    void progressed(ProgressStage stage, qint64 done, qint64 total);
    void finished(const BatchOutcome &outcome);

private:
    void work(const BatchRequest &request);

    BatchEnvironment m_environment;
    std::unique_ptr<CodeFile> m_file;
    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
    bool m_running = false;
};

#endif
