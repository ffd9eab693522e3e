// Batches in a temporary folder, without the window; shared test helpers.
#ifndef BATCH_HARNESS_H
#define BATCH_HARNESS_H

#include "batch.h"
#include "random_source.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>
#include <vector>

// A fresh temporary folder that is the current folder while the harness
// lives, where batches write Code.txt, and batches run there exactly as a
// start button runs them, with a random source of a fixed key.
class BatchHarness
{
public:
    BatchHarness();
    ~BatchHarness();
    BatchHarness(const BatchHarness &) = delete;
    BatchHarness &operator=(const BatchHarness &) = delete;

    QString folder() const { return m_folder.path(); }
    // Code.txt as it stands on disk.
    QByteArray rawFileBytes() const;
    // Code.txt with the platform's line end read as '\n', so that the
    // tests read alike on every platform.
    QByteArray fileBytes() const;
    void writeFile(const QByteArray &bytes) const;

    // What a batch takes from its surroundings; its random source is the
    // harness's.
    BatchEnvironment environment;
    // Runs one batch and returns the text of its outcome message.
    QString run(const QByteArray &alphabet, const QString &length, const QString &count,
                const std::optional<QString> &dashes = std::nullopt);

private:
    QTemporaryDir m_folder;
    QString m_previousFolder;
    RandomSource m_random;
};

// The command's arguments for a batch of a section of the window.
QStringList sectionArguments(int section, qint64 length, qint64 count);

// The system's words for an error of the kind errorCode (errno), in the
// locale that the tests and the programs they start share: a reason is
// compared by its kind, whatever the user's language.
QString systemWords(int errorCode);

// Checks a file of section 4 codes of length 16 from a batch asked for
// count codes and stopped: it ends in a whole line, and its codes are whole,
// distinct, and fewer than asked; written gets their number. Fails the
// running test otherwise.
void verifyWholeDistinctCodes(const QByteArray &fileBytes, qint64 count, qint64 &written);
// As verifyWholeDistinctCodes, and the outcome says "已取消，已生成N个" of
// the N codes the file holds.
void verifyStoppedBatch(const QString &outcome, const QByteArray &fileBytes, qint64 count);

// A fixed key, so that runs repeat.
RandomSource::Key testKey(unsigned char seed);

// Pearson's chi-square of counts against equal expected counts.
double chiSquare(const std::vector<int> &counts);

#endif
