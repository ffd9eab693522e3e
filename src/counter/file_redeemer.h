// Codes redeemed against the code file and the ledger file beside it: found in whole batches of the
// code file, recorded once in the ledger.
#ifndef FILE_REDEEMER_H
#define FILE_REDEEMER_H

#include "code_file_reader.h"
#include "ledger_file.h"
#include "redeemer.h"

#include <QString>

#include <memory>
#include <optional>

class CodeIndex;
class CodeVerifier;

// The ledger as a file: a code is found issued in the code file first
// (codes never leave whole batches), then the ledger is held only for its
// own check and record, and not at all when no code was issued; only then
// is a code said to be redeemed.
class FileRedeemer : public Redeemer
{
public:
    // How typed codes are found: by one batch shape (its check symbol
    // too); by a pass over all the file's codes; or by an index of them,
    // kept up to date at each call, as the window's counter keeps one.
    enum class Finder { Shaped, Pass, Index };

    // shaped is needed (and kept) for Finder::Shaped only.
    FileRedeemer(const QString &codeFile, const QString &ledgerFile, Finder finder,
                 const CodeVerifier *shaped = nullptr);
    ~FileRedeemer() override;

    // Whether the code file can be read (waiting for a batch that writes
    // it); with the index, every code indexed and the ledger checked as a
    // redemption will use it.
    Outcome open(QString &error) override;
    Outcome serve(const QStringList &typed, Action action, std::vector<CodeAnswer> &answers,
                  QString &error) override;
    QString name() const override { return m_ledgerFile; }

private:
    // The typed codes found (or not) in what whole batches wrote.
    Outcome lookUp(const QStringList &typed, std::vector<CodeAnswer> &answers, QString &error);
    // The code file opened into reader to be read, or the index brought up
    // to date.
    Outcome readCodeFile(std::optional<CodeFileReader> &reader, QString &error);
    Outcome updateIndex(bool telling, QString &error);
    // Whether the ledger can be read and appended to: said before the
    // first customer's code.
    QString checkLedger() const;
    // The issued codes' answers by the ledger's last records, and the
    // records made when recording.
    Outcome settleAll(std::vector<CodeAnswer> &answers, Action action, QString &error);

    QString m_codeFile;
    QString m_ledgerFile;
    Finder m_finder;
    const CodeVerifier *m_shaped;
    std::unique_ptr<CodeIndex> m_index;
};

#endif
