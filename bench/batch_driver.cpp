// Runs one batch exactly as a start button does, without a window or a
// message box, in the current folder, and prints the outcome message in UTF-8.
// Exits 0 on "生成成功" only, 1 on any other outcome, 2 on wrong arguments.
//   batch-driver SECTION LENGTH COUNT [DASHES]
#include "alphabets.h"
#include "batch.h"
#include "code_file.h"
#include "outcome_message.h"
#include "platform.h"
#include "sections.h"

#include <QStringList>
#include <QTextStream>

#include <cstdio>

int main(int argc, char *argv[])
{
    platform::failWritesPastSizeLimit();
    buildAlphabets();
    // No application object: a batch needs none, and it costs start-up time.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const Section *section = sectionNumbered(arguments.value(0).toInt());
    if (arguments.size() < 3 || !section || section->dashed != (arguments.size() == 4)) {
        std::fputs("usage: batch-driver SECTION LENGTH COUNT [DASHES, section 3 only]\n", stderr);
        return 2;
    }
    const BatchRequest request =
        sectionRequest(*section, arguments[1], arguments[2], arguments.value(3));

    CodeFile file;
    const BatchOutcome outcome = runBatch(file, request, BatchEnvironment());
    const OutcomeMessage message = outcomeMessage(outcome);
    // UTF-8 on every system, not the Windows code page, so that the Chinese
    // texts reach a reading program intact.
    QTextStream out(stdout);
    out.setCodec("UTF-8");
    out << message.title << QLatin1Char(' ') << message.text << Qt::endl;
    return outcome.kind == BatchOutcome::Kind::Success ? 0 : 1;
}
