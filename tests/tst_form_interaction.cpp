// The form as a user drives it: Enter, focus, progress, stopping.
#include "batch_lines.h"
#include "form_harness.h"

#include <QApplication>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

#include <atomic>
#include <functional>
#include <limits>

namespace
{

// Notes every progress dialog that is shown anywhere in the application.
class ProgressWatch : public QObject
{
public:
    ProgressWatch() { qApp->installEventFilter(this); }
    ~ProgressWatch() override { qApp->removeEventFilter(this); }
    int shown = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QProgressDialog *>(watched))
            ++shown;
        return false;
    }
};

// On each tick of timer, shows every visible progress dialog to look, and
// cancels it with its button, as a user does, when look says so.
void cancelProgressFrom(QTimer &timer, const std::function<bool(QProgressDialog *)> &look)
{
    QObject::connect(&timer, &QTimer::timeout, [look] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            auto *progress = qobject_cast<QProgressDialog *>(window);
            if (progress && progress->isVisible() && look(progress)) {
                auto *cancel = progress->findChild<QPushButton *>();
                QVERIFY(cancel);
                QCOMPARE(cancel->text(), QStringLiteral("取消"));
                cancel->click();
            }
        }
    });
}

QProgressDialog *visibleProgress()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *progress = qobject_cast<QProgressDialog *>(window);
        if (progress && progress->isVisible())
            return progress;
    }
    return nullptr;
}

// Holds the batch, on its own thread, at its first report of stage, until
// released from the window's thread (or ten seconds pass, so that a failing
// test cannot hang).
class BatchHold
{
public:
    BatchHold(FormHarness &harness, ProgressStage stage)
    {
        harness.form.batches().environment().progress = [this, stage](ProgressStage reported,
                                                                      std::int64_t, std::int64_t) {
            if (reported == stage && !m_held.exchange(true))
                m_released.tryAcquire(1, 10000);
        };
    }
    bool held() const { return m_held; }
    void release() { m_released.release(); }

private:
    std::atomic<bool> m_held{false};
    QSemaphore m_released;
};

// Progress at once, and room on the disk for batches far larger than the
// codes they write before they are cancelled.
void startCancellableBatches(FormHarness &harness)
{
    harness.form.batches().setProgressDelay(0);
    harness.form.batches().environment().freeDiskSpace = [] {
        return std::numeric_limits<std::int64_t>::max();
    };
}

// Fills every section with values whose codes tell the sections apart.
void fillAllSections(Ui_Form &form)
{
    form.lineEdit11->setText(QStringLiteral("3"));
    form.lineEdit12->setText(QStringLiteral("1"));
    form.lineEdit21->setText(QStringLiteral("4"));
    form.lineEdit22->setText(QStringLiteral("1"));
    form.lineEdit31->setText(QStringLiteral("6"));
    form.lineEdit32->setText(QStringLiteral("1"));
    form.lineEdit33->setText(QStringLiteral("1"));
    form.lineEdit41->setText(QStringLiteral("5"));
    form.lineEdit42->setText(QStringLiteral("1"));
}

const char *const kSectionCode[] = {"", "[A-Z]{3}", "[0-9]{4}", "[A-Z]{3}-[A-Z]{3}", "[A-Z0-9]{5}"};

} // namespace

class tst_FormInteraction : public QObject
{
    Q_OBJECT

private slots:
    void enterKey_data();
    void enterKey();
    void keyboardFocus_data();
    void keyboardFocus();
    void longBatchShowsProgressAndCancels();
    void shortBatchShowsNoProgress();
    void cancelWhileReadingTheFile();
    void keysDuringABatch_data();
    void keysDuringABatch();
    void noSecondBatchWhileOneRuns();
    // Last: closing the only window quits the application, as it does for a user.
    void closingTheWindowStopsTheBatch_data();
    void closingTheWindowStopsTheBatch();
};

void tst_FormInteraction::enterKey_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("section");

    const struct {
        const char *widget;
        int section;
    } rows[] = {{"lineEdit11", 1}, {"lineEdit12", 1},  {"lineEdit21", 2},  {"lineEdit22", 2},
                {"lineEdit31", 3}, {"lineEdit32", 3},  {"lineEdit33", 3},  {"lineEdit41", 4},
                {"lineEdit42", 4}, {"pushButton1", 1}, {"pushButton2", 2}, {"pushButton3", 3},
                {"pushButton4", 4}};
    for (const auto &row : rows) {
        QTest::addRow("%s, Return", row.widget)
            << QString::fromLatin1(row.widget) << int(Qt::Key_Return) << row.section;
    }
    QTest::newRow("lineEdit42, keypad Enter")
        << QStringLiteral("lineEdit42") << int(Qt::Key_Enter) << 4;
    QTest::newRow("lineEdit31, keypad Enter")
        << QStringLiteral("lineEdit31") << int(Qt::Key_Enter) << 3;
}

void tst_FormInteraction::enterKey()
{
    QFETCH(QString, widget);
    QFETCH(int, key);
    QFETCH(int, section);

    FormHarness harness;
    fillAllSections(harness.form);
    QVERIFY(QTest::qWaitForWindowActive(&harness.dialog));
    auto *target = harness.dialog.findChild<QWidget *>(widget);
    QVERIFY(target);
    target->setFocus();
    const Qt::KeyboardModifiers modifiers =
        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    const ShownMessage shown =
        harness.closeMessagesDuring([&] { QTest::keyClick(target, Qt::Key(key), modifiers); });
    QCOMPARE(shown.boxes, 1);
    QCOMPARE(shown.text, QStringLiteral("生成成功"));

    // Exactly one block: its header and one code of the section's shape.
    const QList<QByteArray> lines = harness.fileBytes().split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].startsWith("==="));
    const QRegularExpression code(QStringLiteral("^%1$").arg(QLatin1String(kSectionCode[section])));
    QVERIFY2(code.match(QString::fromLatin1(lines[1])).hasMatch(), lines[1]);
}

void tst_FormInteraction::keyboardFocus_data()
{
    QTest::addColumn<int>("tabs"); // Shift+Tab when negative
    QTest::addColumn<QString>("batchFrom");
    QTest::addColumn<QString>("expected");

    const QStringList chain = {
        QStringLiteral("lineEdit11"),  QStringLiteral("lineEdit12"), QStringLiteral("pushButton1"),
        QStringLiteral("lineEdit21"),  QStringLiteral("lineEdit22"), QStringLiteral("pushButton2"),
        QStringLiteral("lineEdit31"),  QStringLiteral("lineEdit32"), QStringLiteral("lineEdit33"),
        QStringLiteral("pushButton3"), QStringLiteral("lineEdit41"), QStringLiteral("lineEdit42"),
        QStringLiteral("pushButton4")};
    const int length = chain.size();
    for (int tabs = 0; tabs <= length; ++tabs)
        QTest::addRow("Tab x%d", tabs) << tabs << QString() << chain[tabs % length];
    for (int tabs = 1; tabs <= length; ++tabs) {
        QTest::addRow("Shift+Tab x%d", tabs)
            << -tabs << QString() << chain[(length - tabs) % length];
    }
    // Enter in a field or a click on a button, then the message is dismissed.
    QTest::newRow("batch from lineEdit12")
        << 1 << QStringLiteral("lineEdit12") << QStringLiteral("lineEdit12");
    QTest::newRow("batch from lineEdit33")
        << 8 << QStringLiteral("lineEdit33") << QStringLiteral("lineEdit33");
    QTest::newRow("batch from pushButton3")
        << 0 << QStringLiteral("pushButton3") << QStringLiteral("pushButton3");
    QTest::newRow("batch with progress from lineEdit41")
        << 10 << QStringLiteral("lineEdit41*") << QStringLiteral("lineEdit41");
}

void tst_FormInteraction::keyboardFocus()
{
    QFETCH(int, tabs);
    QFETCH(QString, batchFrom);
    QFETCH(QString, expected);

    FormHarness harness;
    fillAllSections(harness.form);
    QVERIFY(QTest::qWaitForWindowActive(&harness.dialog));
    for (int i = 0; i < qAbs(tabs); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                        tabs < 0 ? Qt::ShiftModifier : Qt::NoModifier);
    }
    // A trailing * makes the batch long enough for its progress window.
    const bool withProgress = batchFrom.endsWith(QLatin1Char('*'));
    ProgressWatch watch;
    if (!batchFrom.isEmpty()) {
        if (withProgress) {
            batchFrom.chop(1);
            harness.form.batches().setProgressDelay(0);
            harness.form.lineEdit42->setText(QStringLiteral("200000"));
        }
        auto *start = harness.dialog.findChild<QWidget *>(batchFrom);
        QVERIFY(start);
        const ShownMessage shown = harness.closeMessagesDuring([&] {
            if (qobject_cast<QPushButton *>(start))
                QTest::mouseClick(start, Qt::LeftButton);
            else
                QTest::keyClick(start, Qt::Key_Return);
        });
        QCOMPARE(shown.text, QStringLiteral("生成成功"));
        // The headless platform leaves no window active once the box is gone,
        // where a window system gives the activation back to the form.
        harness.dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&harness.dialog));
    }
    QCOMPARE(watch.shown, withProgress ? 1 : 0);
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), expected);
}

void tst_FormInteraction::longBatchShowsProgressAndCancels()
{
    FormHarness harness;
    startCancellableBatches(harness);
    ProgressWatch watch;
    QTimer canceller;
    int progressValuesSeen = 0;
    // The window is up while the batch prepares, before its first code;
    // it is cancelled once codes are written.
    cancelProgressFrom(canceller, [&](QProgressDialog *progress) {
        [&] { QVERIFY(progress->labelText().startsWith(QStringLiteral("已生成"))); }();
        progressValuesSeen += progress->value() > 0 ? 1 : 0;
        return progress->value() > 0;
    });
    canceller.start(1);
    harness.form.lineEdit41->setText(QStringLiteral("16"));
    harness.form.lineEdit42->setText(QStringLiteral("50000000"));
    const ShownMessage shown = harness.press(harness.form.pushButton4);
    canceller.stop();

    QCOMPARE(watch.shown, 1);
    QCOMPARE(progressValuesSeen, 1);
    QCOMPARE(shown.title, QStringLiteral("生成结果"));
    QCOMPARE(shown.icon, QMessageBox::Information);
    // The codes written before the stop are all there, whole and unique.
    verifyStoppedBatch(shown.text, harness.fileBytes(), 50000000);
    QVERIFY(!codeLines(harness.fileBytes()).isEmpty());
}

void tst_FormInteraction::shortBatchShowsNoProgress()
{
    FormHarness harness;
    ProgressWatch watch;
    // A delay no batch of this machine's speed comes near: the batch ends
    // within it, and with it the progress window that was to come.
    harness.form.batches().setProgressDelay(600000);
    harness.form.lineEdit21->setText(QStringLiteral("9"));
    harness.form.lineEdit22->setText(QStringLiteral("100000"));
    bool pendingAtTheMessage = true;
    const ShownMessage shown = harness.closeMessagesDuring(
        [&] { harness.form.pushButton2->click(); },
        [&] { pendingAtTheMessage = harness.form.batches().progressPending(); });
    QCOMPARE(shown.text, QStringLiteral("生成成功"));
    QCOMPARE(watch.shown, 0);
    QVERIFY(!pendingAtTheMessage);
    QCOMPARE(codeLines(harness.fileBytes()).size(), 100000);
}

// Reading a large Code.txt is part of the batch's progress, and can be
// cancelled too: the batch then leaves its header alone, as whole lines.
void tst_FormInteraction::cancelWhileReadingTheFile()
{
    FormHarness harness;
    harness.form.batches().setProgressDelay(0);
    QByteArray lines;
    for (int i = 0; i < 300000; ++i)
        lines += QByteArray::number(1000000 + i) + "\n";
    harness.writeFile(lines);

    // The batch waits in its reading until the window has shown it and
    // been cancelled.
    BatchHold hold(harness, ProgressStage::Reading);
    bool cancelled = false;
    QTimer canceller;
    cancelProgressFrom(canceller, [&](QProgressDialog *progress) {
        if (cancelled || progress->labelText() != QStringLiteral("正在读取Code.txt…"))
            return false;
        return cancelled = true;
    });
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        if (cancelled)
            hold.release();
    });
    canceller.start(1);
    harness.form.lineEdit21->setText(QStringLiteral("7"));
    harness.form.lineEdit22->setText(QStringLiteral("5"));
    const ShownMessage shown = harness.press(harness.form.pushButton2);
    canceller.stop();

    QVERIFY(cancelled);
    QCOMPARE(shown.text, QStringLiteral("已取消，已生成0个"));
    const QByteArray bytes = harness.fileBytes();
    QVERIFY(bytes.startsWith(lines + "\n\n==="));
    QCOMPARE(bytes.count('\n'), lines.count('\n') + 3);
    QVERIFY(bytes.endsWith("===\n"));
}

void tst_FormInteraction::keysDuringABatch_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("onProgress"); // or on the main window, before progress shows
    QTest::addColumn<QString>("outcome");
    QTest::newRow("Enter on the progress window goes on")
        << int(Qt::Key_Return) << true << QStringLiteral("^生成成功$");
    QTest::newRow("Escape on the progress window stops")
        << int(Qt::Key_Escape) << true << QStringLiteral("^已取消，已生成\\d+个$");
    QTest::newRow("Escape on the main window stops the batch, not the program")
        << int(Qt::Key_Escape) << false << QStringLiteral("^已取消，已生成\\d+个$");
}

// A key pressed while the batch is held at its first report of codes
// written.
void tst_FormInteraction::keysDuringABatch()
{
    QFETCH(int, key);
    QFETCH(bool, onProgress);
    QFETCH(QString, outcome);
    FormHarness harness;
    harness.form.batches().setProgressDelay(onProgress ? 0 : 60000);
    QVERIFY(QTest::qWaitForWindowActive(&harness.dialog));
    BatchHold hold(harness, ProgressStage::Writing);
    QTimer presser;
    bool pressed = false;
    QObject::connect(&presser, &QTimer::timeout, [&] {
        QWidget *target = onProgress ? visibleProgress() : QApplication::focusWidget();
        if (pressed || !target || !hold.held())
            return;
        pressed = true;
        QTest::keyClick(target, Qt::Key(key));
        hold.release();
    });
    presser.start(1);
    harness.form.lineEdit41->setText(QStringLiteral("16"));
    harness.form.lineEdit42->setText(QStringLiteral("1000000"));
    const ShownMessage shown = harness.press(harness.form.pushButton4);
    presser.stop();
    QVERIFY(pressed);
    QVERIFY2(QRegularExpression(outcome).match(shown.text).hasMatch(), qPrintable(shown.text));
    QVERIFY(harness.dialog.isVisible());
}

// A button pressed while a batch runs, before its progress window is up,
// starts nothing: one batch, one message.
void tst_FormInteraction::noSecondBatchWhileOneRuns()
{
    FormHarness harness;
    BatchHold hold(harness, ProgressStage::Writing);
    fillAllSections(harness.form);
    harness.form.lineEdit42->setText(QStringLiteral("100000"));
    QTimer presser;
    presser.setSingleShot(true);
    QObject::connect(&presser, &QTimer::timeout, [&] {
        QVERIFY(QTest::qWaitFor([&] { return hold.held(); }));
        harness.form.pushButton2->click();
        QTest::keyClick(harness.form.lineEdit12, Qt::Key_Return);
        hold.release();
    });
    presser.start(0);
    const ShownMessage shown = harness.press(harness.form.pushButton4);
    QCOMPARE(shown.boxes, 1);
    QCOMPARE(shown.text, QStringLiteral("生成成功"));
    const QByteArray bytes = harness.fileBytes();
    QCOMPARE(bytes.count("==="), 2);
    const QList<QByteArray> codes = codeLines(bytes);
    QCOMPARE(codes.size(), 100000);
    const QRegularExpression code(QStringLiteral("^[A-Z0-9]{5}$"));
    for (const QByteArray &line : codes)
        QVERIFY(code.match(QString::fromLatin1(line)).hasMatch());
}

void tst_FormInteraction::closingTheWindowStopsTheBatch_data()
{
    QTest::addColumn<bool>("bySystem");
    QTest::newRow("closed by the program") << false;
    // As the close button or Alt+F4 close it, through the window system,
    // which passes nothing to a window under a modal one.
    QTest::newRow("closed by the window system") << true;
}

void tst_FormInteraction::closingTheWindowStopsTheBatch()
{
    QFETCH(bool, bySystem);
    FormHarness harness;
    startCancellableBatches(harness);
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QProgressDialog *progress = visibleProgress();
        if (!progress || progress->value() == 0 || !harness.dialog.isVisible())
            return;
        if (bySystem) {
            QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
                harness.dialog.windowHandle());
        } else {
            harness.dialog.close();
        }
    });
    closer.start(1);
    harness.form.lineEdit41->setText(QStringLiteral("16"));
    harness.form.lineEdit42->setText(QStringLiteral("50000000"));
    const ShownMessage shown = harness.press(harness.form.pushButton4);
    closer.stop();

    // No message for a closed window; whole, distinct codes, far fewer than asked.
    QCOMPARE(shown.boxes, 0);
    QVERIFY(!harness.dialog.isVisible());
    qint64 written = -1;
    verifyWholeDistinctCodes(harness.fileBytes(), 50000000, written);
    QVERIFY(written > 0);
}

QTEST_MAIN(tst_FormInteraction)
#include "tst_form_interaction.moc"
