// The counter's window's work on a thread of its own: a ledger opened, typed codes answered in the
// order they were scanned.
#ifndef REDEEM_SERVICE_H
#define REDEEM_SERVICE_H

#include "redeemer.h"
#include "stop_request.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// Lives on a thread of its own, so that the window never waits for the
// file, the ledger, the disk or the server: the window posts each scanned
// code, which waits in this thread's queue, and each is answered in the
// order it came. Serves whichever ledger it was last asked to open, made
// by the redeemers' maker it was given (the file beside a code file, or a
// database many tills share).
class RedeemService : public QObject
{
    Q_OBJECT

public:
    // The redeemer of a ledger the window names (a code file's path, or a
    // database's address).
    using Maker = std::function<std::unique_ptr<Redeemer>(const QString &ledger)>;

    explicit RedeemService(Maker maker);
    ~RedeemService() override;

    // Asked from any thread: whatever this thread waits for ends at once,
    // before the thread is ended.
    void stop() { m_stop.request(); }

public slots:
    // Uses ledger from now on: opened (progress told), the outcome told by
    // opened() with the same number.
    void open(int opening, const QString &ledger);
    // Redeems typed (or undoes its redemption), answered by answered().
    void serve(const QString &typed, Redeemer::Action action);

signals:
    void progress(int percent);
    // The ledger can be used; otherwise problem says why.
    void opened(int opening, const QString &problem);
    // A batch is writing the code file: the code waits for it.
    void waiting();
    // The verdict, or error when the ledger failed (nothing done).
    void answered(const QString &typed, Redeemer::Action action, const CodeAnswer &answer,
                  const QString &error);

private:
    Maker m_maker;
    std::unique_ptr<Redeemer> m_redeemer;
    StopRequest m_stop;
};

#endif
