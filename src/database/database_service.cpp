// The counter's window's work against the ledger's database, on the window's counter thread.
#include "database_service.h"

#include <QSysInfo>

// Each slot ends in one signal whatever fails: open() in opened(), serve() in answered(). open()
// builds the connection and the counter working through it; serve() needs that counter, and opens
// it again while m_ready is false. Once true, m_ready stays so until the next open().
DatabaseService::DatabaseService()
{
    qRegisterMetaType<CodeAnswer>();
    qRegisterMetaType<Counter::Action>();
}

DatabaseService::~DatabaseService() = default;

void DatabaseService::open(const QString &address)
{
    m_address = address;
    m_database = std::make_unique<DatabaseConnection>(address);
    // Set before the counter opens, so that stop() can end that first wait too.
    m_database->stop = &m_stop;
    m_counter = std::make_unique<DatabaseCounter>(*m_database);
    m_counter->host = QSysInfo::machineHostName();
    QString problem;
    m_ready = m_counter->open(problem) == DatabaseCounter::Result::Done;
    emit opened(DatabaseConnection::shown(address), m_ready ? QString() : problem);
}

void DatabaseService::serve(const QString &typed, Counter::Action action)
{
    CodeAnswer answer;
    QString error;
    if (!m_counter) {
        emit answered(typed, action, answer, QStringLiteral("没有选择核销数据库"));
        return;
    }
    // A server away at the opening is tried again at each code.
    if (!m_ready && m_counter->open(error) != DatabaseCounter::Result::Done) {
        emit answered(typed, action, answer, error);
        return;
    }
    m_ready = true;
    std::vector<CodeAnswer> answers;
    // Done without exactly one answer counts as a failure; error is then never left empty, or the
    // blank answer would pass for a real one.
    if (m_counter->serve({typed}, action, answers, error) == DatabaseCounter::Result::Done &&
        answers.size() == 1)
        answer = answers.front();
    else if (error.isEmpty())
        error = QStringLiteral("已停止");
    emit answered(typed, action, answer, error);
}
