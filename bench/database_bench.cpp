// The ledger database's answer to one code, as the command and the counter's window get it, timed
// against a server holding many codes.
//
// database_bench URI CODES [COUNT]: redeems COUNT codes of the file CODES
// (one a line, published to the database at URI and not redeemed yet) one
// at a time over a kept connection, as a till does, then COUNT more through
// the window's side (RedeemService on a thread of its own, a queued call
// to its answer's signal: Enter to verdict, without the painting). Each
// answer is checked to be 已核销 before any time counts. Prints the median,
// the 90th and the 99th percentile of each, in milliseconds.
#include "database_connection.h"
#include "database_redeemer.h"
#include "redeem_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "database_bench: %s\n", qPrintable(what));
    std::exit(1);
}

void print(const char *name, std::vector<double> &ms)
{
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double share) { return ms[std::size_t(share * double(ms.size() - 1))]; };
    std::printf("%s: median %.2f ms, p90 %.2f ms, p99 %.2f ms (%zu codes)\n", name, at(0.5),
                at(0.9), at(0.99), ms.size());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 3)
        fail(QStringLiteral("usage: database_bench URI CODES [COUNT]"));
    const int count = arguments.size() > 3 ? arguments[3].toInt() : 1000;
    QFile file(arguments[2]);
    if (!file.open(QIODevice::ReadOnly))
        fail(file.errorString());
    QStringList codes;
    while (!file.atEnd() && codes.size() < 2 * count) {
        const QString line = QString::fromLatin1(file.readLine()).trimmed();
        if (!line.isEmpty())
            codes << line;
    }
    if (codes.size() < 2 * count)
        fail(QStringLiteral("fewer than %1 codes in %2").arg(2 * count).arg(arguments[2]));

    DatabaseRedeemer redeemer(arguments[1]);
    QString error;
    if (redeemer.open(error) != Outcome::Done)
        fail(error);
    std::vector<double> command;
    QElapsedTimer timer;
    for (int i = 0; i < count; ++i) {
        std::vector<CodeAnswer> answers;
        timer.start();
        const Outcome result = redeemer.serve({codes[i]}, Redeemer::Action::Redeem, answers, error);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (result != Outcome::Done || answers.size() != 1 ||
            answers[0].verdict != Verdict::Redeemed)
            fail(QStringLiteral("%1 not redeemed: %2").arg(codes[i], error));
        command.push_back(ms);
    }
    print("W14 one redemption, kept connection", command);

    QThread thread;
    RedeemService service([](const QString &address) -> std::unique_ptr<Redeemer> {
        return std::make_unique<DatabaseRedeemer>(address);
    });
    service.moveToThread(&thread);
    thread.start();
    QEventLoop loop;
    CodeAnswer last;
    QString lastError;
    QObject::connect(&service, &RedeemService::opened, &loop, [&](int, const QString &problem) {
        lastError = problem;
        loop.quit();
    });
    QObject::connect(
        &service, &RedeemService::answered, &loop,
        [&](const QString &, Redeemer::Action, const CodeAnswer &answer, const QString &why) {
            last = answer;
            lastError = why;
            loop.quit();
        });
    QMetaObject::invokeMethod(&service, "open", Qt::QueuedConnection, Q_ARG(int, 1),
                              Q_ARG(QString, arguments[1]));
    loop.exec();
    if (!lastError.isEmpty())
        fail(lastError);
    std::vector<double> window;
    for (int i = count; i < 2 * count; ++i) {
        timer.start();
        QMetaObject::invokeMethod(&service, "serve", Qt::QueuedConnection, Q_ARG(QString, codes[i]),
                                  Q_ARG(Redeemer::Action, Redeemer::Action::Redeem));
        loop.exec();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (!lastError.isEmpty() || last.verdict != Verdict::Redeemed)
            fail(QStringLiteral("%1 not redeemed: %2").arg(codes[i], lastError));
        window.push_back(ms);
    }
    print("W16 the window's answer, Enter to verdict", window);
    thread.quit();
    thread.wait();
    return 0;
}
