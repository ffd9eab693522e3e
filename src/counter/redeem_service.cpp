// The counter's window's work on a thread of its own.
#include "redeem_service.h"

#include <QSysInfo>

RedeemService::RedeemService(Maker maker) : m_maker(std::move(maker))
{
    // Qt can pass these types through queued signals and slots between threads only once they are
    // registered.
    qRegisterMetaType<CodeAnswer>();
    qRegisterMetaType<Redeemer::Action>();
}

RedeemService::~RedeemService() = default;

void RedeemService::open(int opening, const QString &ledger)
{
    // Replaces the redeemer of the ledger used before. The hooks below must be set before open(),
    // which may already wait and tell progress.
    m_redeemer = m_maker(ledger);
    m_redeemer->stop = &m_stop;
    m_redeemer->host = QSysInfo::machineHostName();
    m_redeemer->progress = [this](int percent) { emit progress(percent); };
    m_redeemer->waiting = [this] { emit waiting(); };
    QString problem;
    if (m_redeemer->open(problem) == Outcome::Stopped)
        problem = QStringLiteral("已停止");
    emit opened(opening, problem);
}

void RedeemService::serve(const QString &typed, Redeemer::Action action)
{
    CodeAnswer answer;
    QString error;
    if (!m_redeemer) {
        emit answered(typed, action, answer, QStringLiteral("没有选择优惠码文件"));
        return;
    }
    std::vector<CodeAnswer> answers;
    const Outcome outcome = m_redeemer->serve({typed}, action, answers, error);
    if (outcome == Outcome::Done && answers.size() == 1)
        answer = answers.front();
    else if (error.isEmpty())
        error = QStringLiteral("已停止");
    emit answered(typed, action, answer, error);
}
