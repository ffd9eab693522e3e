// The one line that shows a person at a terminal how far the command's batch has come.
#ifndef CONSOLE_PROGRESS_H
#define CONSOLE_PROGRESS_H

#include "progress_report.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdint>

// Redraws one line on standard error a few times a second: while reading
// the file, how much of it is read; while writing, the codes written, the
// share done, codes a second and the time left.
class ConsoleProgress
{
public:
    explicit ConsoleProgress(const QString &fileName);

    void report(ProgressStage stage, std::int64_t done, std::int64_t total);
    // Takes the line away, so that the outcome stands alone.
    void clear();

    // The line for these figures; seconds: since the writing began.
    static QString line(const QString &fileName, ProgressStage stage, std::int64_t done,
                        std::int64_t total, double seconds);

private:
    void draw(const QString &full);

    QString m_fileName;
    QElapsedTimer m_sinceDrawn;
    QElapsedTimer m_sinceWriting;
    int m_width = 0; // of the line drawn, in terminal columns
};

#endif
