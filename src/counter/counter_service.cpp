// The counter's window's work on a thread of its own: the code file's index, lookups and records,
// in the order the codes were scanned.
#include "counter_service.h"

#include "code_file_reader.h"
#include "ledger_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

#include <climits>

CounterService::CounterService()
{
    qRegisterMetaType<CodeAnswer>();
    qRegisterMetaType<Counter::Action>();
}

CounterService::~CounterService() = default;

QString CounterService::updateIndex(bool telling)
{
    int lastPercent = -1;
    const auto told = [&](qint64 done, qint64 total) {
        const int percent = total > 0 ? int(done * 100 / total) : 100;
        if (telling && percent != lastPercent)
            emit progress(lastPercent = percent);
    };
    CodeIndex::Result result = m_index->update(0, &m_stop, told);
    if (result == CodeIndex::Result::Busy) {
        // A batch is writing the file: its codes may be the one scanned.
        emit waiting();
        result = m_index->update(INT_MAX, &m_stop, told);
    }
    if (result == CodeIndex::Result::Stopped)
        return QStringLiteral("已停止");
    return CodeFileReader::failure(QDir::toNativeSeparators(m_codeFile), result,
                                   m_index->errorString());
}

QString CounterService::checkLedger() const
{
    const QString name = LedgerFile::besideCodeFile(m_codeFile);
    const auto problem = [&](const QString &why) {
        return QStringLiteral("无法使用核销记录%1：%2").arg(QDir::toNativeSeparators(name), why);
    };
    // Read as a redemption will: a ledger no record could be read from or
    // appended to is said now, not at the first customer's code.
    LedgerFile ledger(name, LedgerFile::Mode::Read);
    if (ledger.hold(ledgerTimeoutMs, &m_stop) == Ledger::Result::Failed)
        return problem(ledger.errorString());
    ledger.release();
    const QFileInfo info(name);
    if (info.exists()) {
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return problem(file.errorString());
    } else if (!QFileInfo(info.absolutePath()).isWritable()) {
        return problem(
            QStringLiteral("无法在%1中创建它").arg(QDir::toNativeSeparators(info.absolutePath())));
    }
    return QString();
}

void CounterService::open(const QString &codeFile)
{
    m_codeFile = codeFile;
    m_index = std::make_unique<CodeIndex>(codeFile);
    QString problem = updateIndex(true);
    if (problem.isEmpty())
        problem = checkLedger();
    emit opened(codeFile, problem);
}

void CounterService::serve(const QString &typed, Counter::Action action)
{
    CodeAnswer answer;
    if (!m_index) {
        emit answered(typed, action, answer, QStringLiteral("没有选择优惠码文件"));
        return;
    }
    QString error = updateIndex(false);
    if (error.isEmpty()) {
        LedgerFile ledger(LedgerFile::besideCodeFile(m_codeFile), LedgerFile::Mode::Write);
        Counter counter(m_codeFile, ledger, nullptr, m_index.get());
        counter.timeoutMs = ledgerTimeoutMs;
        counter.stop = &m_stop;
        counter.host = QSysInfo::machineHostName();
        std::vector<CodeAnswer> answers;
        if (counter.serve({typed}, action, answers, error) == Counter::Result::Done &&
            answers.size() == 1)
            answer = answers.front();
        else if (error.isEmpty())
            error = QStringLiteral("已停止");
    }
    emit answered(typed, action, answer, error);
}
