// The counter's window's work against the ledger's database, on the window's counter thread.
#ifndef DATABASE_SERVICE_H
#define DATABASE_SERVICE_H

#include "code_answer.h"
#include "counter.h"
#include "database_connection.h"
#include "database_counter.h"

#include <QObject>
#include <QString>

#include <memory>

// Lives on the counter's thread beside the file's CounterService and
// answers as it does: the window posts each scanned code, each is
// answered in order, and the window never waits for the server. One
// connection is kept open between codes; a lost one is made again.
class DatabaseService : public QObject
{
    Q_OBJECT

public:
    DatabaseService();
    ~DatabaseService() override;

    // Asked from any thread: a wait for the server ends at once.
    void stop() { m_stop.request(); }

public slots:
    // Uses the database at address from now on: connected and its tables
    // checked, the outcome told by opened().
    void open(const QString &address);
    void serve(const QString &typed, Counter::Action action);

signals:
    // address as it may be shown (without a password); problem empty when
    // it can be used.
    void opened(const QString &address, const QString &problem);
    void answered(const QString &typed, Counter::Action action, const CodeAnswer &answer,
                  const QString &error);

private:
    QString m_address;
    std::unique_ptr<DatabaseConnection> m_database;
    std::unique_ptr<DatabaseCounter> m_counter;
    bool m_ready = false;
    StopRequest m_stop;
};

#endif
