// The counter's window's work on a thread of its own: the code file's index, lookups and records,
// in the order the codes were scanned.
#ifndef COUNTER_SERVICE_H
#define COUNTER_SERVICE_H

#include "code_index.h"
#include "counter.h"
#include "stop_request.h"

#include <QObject>
#include <QString>

#include <memory>

// Lives on a thread of its own, so that the window never waits for the
// file, the ledger or the disk: the window posts each scanned code, which
// waits in this thread's queue, and each is answered in the order it came.
// It keeps the code file's index, built when a file is opened and brought
// up to date at each code.
class CounterService : public QObject
{
    Q_OBJECT

public:
    CounterService();
    ~CounterService() override;

    // Asked from any thread: whatever this thread waits for ends at once,
    // before the thread is ended.
    void stop() { m_stop.request(); }

    // How long a ledger held by another counter is waited for.
    int ledgerTimeoutMs = 5000;

public slots:
    // Uses codeFile and its ledger from now on: both checked, the file
    // indexed (progress told), the outcome told by opened().
    void open(const QString &codeFile);
    // Redeems typed (or undoes its redemption), answered by answered().
    void serve(const QString &typed, Counter::Action action);

signals:
    void progress(int percent);
    // The file and ledger can be used; otherwise problem says why.
    void opened(const QString &codeFile, const QString &problem);
    // A batch is writing the file: the code waits for it.
    void waiting();
    // The verdict, or error when the file or ledger failed (nothing done).
    void answered(const QString &typed, Counter::Action action, const CodeAnswer &answer,
                  const QString &error);

private:
    // The index brought up to date, waiting for a batch that writes the
    // file as long as it takes (telling so); an error, or empty.
    QString updateIndex(bool telling);
    QString checkLedger() const;

    QString m_codeFile;
    std::unique_ptr<CodeIndex> m_index;
    StopRequest m_stop;
};

#endif
