// The code file's whole batches, and its ledger's records, put into the ledger's database, once.
#ifndef CODE_PUBLISHER_H
#define CODE_PUBLISHER_H

#include "database_connection.h"
#include "outcome.h"
#include "progress_report.h"

#include <QString>

#include <cstdint>
#include <vector>

// Puts every code of the code file's whole batches into the database (the
// code, its batch's header, its loosest reading for the lookup), and the
// records of the file's own ledger, in one transaction: all or nothing.
// Batches already there (by their header and first code) and records
// already there are passed over, so that running it again doubles nothing
// and running it after a new batch adds that batch.
class CodePublisher
{
public:
    CodePublisher(DatabaseConnection &database, const QString &codeFile, const QString &ledgerFile);

    ProgressCallback progress; // Reading: bytes of the code file
    const StopRequest *stop = nullptr;
    int lockTimeoutMs = 5000;

    struct Published {
        std::int64_t batches = 0; // new batches
        std::int64_t codes = 0;   // new codes
        std::int64_t records = 0; // new records
    };
    Outcome publish(Published &published, QString &error);

private:
    // A batch of the file, by its header and first code, and its first
    // codes as a sample of its form.
    struct Batch {
        QByteArray header, first, sample;
        std::int64_t codes = 0;
        bool known = false; // published before
    };
    // The codes of new batches, straight into the table (direct), or only
    // those not there yet.
    bool copyCodes(Published &published, QString &error, bool direct);
    bool copyRecords(Published &published, QString &error);
    // The codes copied into this transaction's table that are new.
    bool addNewCodes(Published &published);
    // The new batches, each once.
    bool addBatches(const std::vector<Batch> &batches, Published &published);
    // A stop ends every wait; a large file's rows take what they take.
    DatabaseConnection::Waits waits() const { return {stop, 0}; }

    DatabaseConnection &m_database;
    QString m_codeFile;
    QString m_ledgerFile;
};

#endif
