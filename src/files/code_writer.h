// The one loop that writes a batch's codes to the code file.
#ifndef CODE_WRITER_H
#define CODE_WRITER_H

#include "outcome.h"
#include <cstdint>

class CodeFile;
class CodeSource;
class ProgressReport;

// Appends count codes of source (started here) to file as whole lines,
// every write checked; progress is told, and may stop the batch, between
// lines, and within a long one. written: the lines written whole.
Outcome writeCodes(CodeFile &file, CodeSource &source, std::int64_t count, ProgressReport &progress,
                   std::int64_t &written);

#endif
