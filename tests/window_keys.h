// The counter's window driven by keys as a cashier drives it, and the settings it keeps: one set
// of helpers for the file ledger's suite and the database's.
#ifndef WINDOW_KEYS_H
#define WINDOW_KEYS_H

#include "redeem_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QString>
#include <QTest>

namespace window_keys
{

// Where the window keeps its size and its last database (a folder of the
// tests' once QStandardPaths' test mode is on).
inline QSettings settings()
{
    return RedeemWindow::settings();
}

// Types a code and Enter, and waits for its answer.
inline void typeCode(RedeemWindow &window, const QString &code)
{
    QTest::keyClicks(window.codeField, code);
    QTest::keyClick(window.codeField, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(window.pending(), 0, 60000);
}

// The window shown and active (its shortcuts take keys), its ledger opened:
// the file read, or the database connected.
inline void waitOpened(RedeemWindow &window)
{
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_VERIFY_WITH_TIMEOUT(
        !window.verdictLabel->text().startsWith(QStringLiteral("正在读取")) &&
            !window.verdictLabel->text().startsWith(QStringLiteral("正在连接")),
        60000);
}

} // namespace window_keys

#endif
