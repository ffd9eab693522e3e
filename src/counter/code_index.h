// An index of a code file's codes for the counter's window: built once, kept up to date as batches
// are appended, each typed code answered from it without reading the file again.
#ifndef CODE_INDEX_H
#define CODE_INDEX_H

#include "batch_forms.h"
#include "code_format.h"
#include "code_lookup.h"
#include "locked_file.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// The code lines of a file's whole batches, by a hash of their loosest
// reading (CodeLookup), with where each stands in the file: 16 bytes a
// code, the codes' own text staying in the file. A typed code is looked up
// by its hash, and the few lines found are read back and judged as
// CodeLookup judges them. The file is only ever appended to by batches, so
// bringing the index up to date reads what was appended since; a file
// replaced or cut shorter is read anew.
class CodeIndex
{
public:
    explicit CodeIndex(const QString &codeFile);

    // Brings the index up to what whole batches wrote, waiting up to
    // lockTimeoutMs for a batch that writes the file, and telling
    // progress(done, total) in bytes while it reads. Failed, Busy or Stopped
    // with errorString() saying why; the index as it was.
    Outcome update(int lockTimeoutMs, const StopRequest *stop,
                   const std::function<void(qint64, qint64)> &progress = {});
    QString errorString() const { return m_error; }

    // A typed code, as CodeLookup::find answers it over the file's lines.
    // False, with errorString(), when the file could not be read back.
    bool find(const QString &typed, CodeAnswer &found);

    // The codes indexed.
    std::size_t size() const { return m_sorted.size() + m_recent.size(); }

private:
    struct Entry {
        std::uint64_t key;   // hash of the line's loosest reading
        std::uint64_t place; // offset << 16 | length
        bool operator<(const Entry &other) const { return key < other.key; }
    };
    struct Batch {
        qint64 offset; // of its header line
        QByteArray header;
    };
    void reset();
    // Opens the file to read, when it is still the file of identity: held
    // open only while it is read, so that the till's window, open all day,
    // never keeps anyone from moving or renaming it.
    bool openFile(const QByteArray &identity);
    struct Closed {
        QFile &file;
        ~Closed() { file.close(); }
    };
    // Reads [m_indexed, size) of the file, which has identity.
    bool read(qint64 size, const StopRequest *stop,
              const std::function<void(qint64, qint64)> &progress);
    void take(std::string_view line, qint64 offset);
    QByteArray headerAt(qint64 offset) const;

    QString m_codeFile;
    QFile m_file; // open only while read
    QByteArray m_identity;
    qint64 m_indexed = 0; // bytes read, up to a line end
    std::vector<Entry> m_sorted;
    std::vector<Entry> m_recent;            // appended since the sorting, sorted too
    std::vector<Entry> *m_into = &m_sorted; // where the codes being read go
    std::vector<Batch> m_batches;
    code_format::BatchLines m_lines;
    std::size_t m_codesOfBatch = 0; // of the batch being read, up to BatchForms::kSample
    BatchForms m_forms;
    QString m_error;
};

#endif
