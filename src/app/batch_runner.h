// A batch on a thread of its own, started from the window and reporting back to it.
#ifndef BATCH_RUNNER_H
#define BATCH_RUNNER_H

#include "batch.h"
#include "stop_request.h"

#include <QObject>

#include <memory>
#include <thread>

class CodeFile;

// Owns the long work of a batch: its thread, its file and its stop request.
// The window only starts it and reacts to its signals, which arrive on the
// thread the runner lives in. One batch at a time; the destructor stops a
// running batch and waits for it.
class BatchRunner : public QObject
{
    Q_OBJECT

public:
    explicit BatchRunner(QObject *parent = nullptr);
    ~BatchRunner() override;

    bool isRunning() const { return m_running; }
    // Starts a batch with its own copy of what it takes from its
    // surroundings (whose progress callback, when set, is told on the
    // batch's thread; its stop request is the runner's). False, and nothing
    // started, while one runs. Throws std::bad_alloc, with nothing started,
    // when there is no memory for it.
    [[nodiscard]] bool start(BatchRequest request, BatchEnvironment environment);
    // Stops the running batch after its last whole code; finished follows.
    void cancel() { m_stop.request(); }
    // Closes the file of the batch that has finished: its outcome is told
    // before the file is let go.
    void closeFile();

signals:
    // A few times a second at most, while the batch runs.
    void progressed(ProgressStage stage, qint64 done, qint64 total);
    void finished(const BatchOutcome &outcome);

private:
    void work(const BatchRequest &request, BatchEnvironment &environment);

    std::unique_ptr<CodeFile> m_file;
    std::thread m_thread;
    StopRequest m_stop;
    bool m_running = false;
};

#endif
