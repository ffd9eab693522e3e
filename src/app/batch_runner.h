// A batch on a thread of its own, started from the window and reporting back to it.
#ifndef BATCH_RUNNER_H
#define BATCH_RUNNER_H

#include "batch.h"
#include "stop_request.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class CodeFile;

// Owns the long work of a batch: its thread, its file and its stop request.
// The window only starts it and reacts to its signals, which arrive on the
// thread the runner lives in. One batch at a time; the destructor stops a
// running batch and waits for it. The batch's thread only leaves its latest
// progress and its outcome under a mutex; the runner's own thread looks at
// them a few times a second and tells them, so nothing made on one thread
// is handed to the other behind the mutex's back.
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

    // How often the runner's thread looks at the batch.
    static constexpr int kLookEveryMs = 40;

signals:
    // A few times a second at most, while the batch runs.
    void progressed(ProgressStage stage, qint64 done, qint64 total);
    void finished(const BatchOutcome &outcome);

private:
    void work(const BatchRequest &request, BatchEnvironment &environment);
    // On the runner's thread: the batch's news told.
    void look();

    struct Progress {
        ProgressStage stage;
        qint64 done;
        qint64 total;
    };
    // Left by the batch's thread, taken by the runner's.
    struct Shared {
        std::optional<Progress> progress; // not yet told
        std::optional<BatchOutcome> outcome;
    };

    std::unique_ptr<CodeFile> m_file;
    std::thread m_thread;
    StopRequest m_stop;
    bool m_running = false;
    std::mutex m_mutex;
    Shared m_shared; // under m_mutex
    QTimer m_looker;
};

#endif
