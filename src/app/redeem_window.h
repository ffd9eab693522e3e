// The counter's window: a code typed or scanned, its verdict at once, the session's redemptions.
#ifndef REDEEM_WINDOW_H
#define REDEEM_WINDOW_H

#include "redeemer.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QWidget>

class RedeemService;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// 优惠码核销: one field with the focus, where a person types a code or a
// barcode scanner types it as keys and presses Enter. The code goes to the
// counter's own thread (RedeemService), which answers codes in the order
// they came while the window stays free for the next scans; the verdict
// shows large and coloured, with the code as read and the time, and fades
// after a few seconds. The window never changes its size by itself: long
// verdicts wrap, a long code and the file's path are cut with "…". The
// session's redemptions are listed newest first and counted. Keyboard only:
// Enter redeems; Alt+Z arms the undo of the last redemption, shown in the
// window, and a second Alt+Z within a few seconds confirms it, while a scan
// meanwhile disarms it (and is served as a scan), so no scan can confirm an
// undo; Alt+O chooses another code file, keeping the session's list. With
// a database ledger (Alt+D, or coupon-redeem --ledger=postgresql://…) the
// codes are looked up and recorded in the database many tills share, and
// no code file is needed; the header line names it, never its password.
class RedeemWindow : public QWidget
{
    Q_OBJECT

public:
    // codeFile: the code file, relative to the current folder or not;
    // database: a ledger database's address to use instead (empty: the
    // one last chosen by keys, if any).
    explicit RedeemWindow(const QString &codeFile, const QString &database = QString(),
                          QWidget *parent = nullptr);
    ~RedeemWindow() override;

    QLineEdit *codeField = nullptr;
    QLabel *fileLabel = nullptr;
    QLabel *verdictLabel = nullptr;
    QLabel *codeLabel = nullptr;
    QLabel *timeLabel = nullptr; // when the verdict was given
    QLabel *undoLabel = nullptr; // the armed undo, or nothing
    QLabel *countLabel = nullptr;
    QListWidget *history = nullptr;
    QPushButton *undoButton = nullptr;
    QPushButton *fileButton = nullptr;
    QPushButton *databaseButton = nullptr;

    // How long an armed undo waits for its second Alt+Z, and a verdict
    // stays bright.
    static constexpr int kUndoArmedMs = 5000;
    static constexpr int kVerdictBrightMs = 6000;
    // A code redeemed here and scanned again within this is a double read.
    static constexpr int kReadTwiceMs = 5000;

    // The code file now used (its ledger beside it): checked and indexed
    // on the counter's thread, a problem shown at once.
    void setCodeFile(const QString &codeFile);
    QString codeFile() const { return m_codeFile; }
    // The ledger database used from now on, instead of the code file's
    // ledger (empty: the code file again); kept for the next start, without
    // its password.
    void setDatabase(const QString &address);
    QString database() const { return m_database; }
    // Whether an undo is armed, waiting for its second Alt+Z.
    bool undoArmed() const { return !m_armed.isEmpty(); }
    // Codes sent to the counter's thread and not yet answered.
    int pending() const { return m_pending; }

    // The verdict's text and colour (a CSS colour name), for a verdict.
    struct Shown {
        QString text;
        QString colour;
    };
    static Shown shownFor(const CodeAnswer &answer);

    // Where the window keeps its size and the database last chosen.
    static QSettings settings();

public slots:
    void redeemTyped();
    // Arms the undo of the last redemption, or confirms one armed.
    void undoLast();
    void chooseCodeFile();
    void chooseDatabase();

signals:
    void serveAsked(const QString &typed, Redeemer::Action action);
    // A code file's path, or a database's address; opening tells its answer.
    void openAsked(int opening, const QString &ledger);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void onOpened(int opening, const QString &problem);
    void onProgress(int percent);
    void onWaiting();
    void onAnswered(const QString &typed, Redeemer::Action action, const CodeAnswer &answer,
                    const QString &error);

private:
    // The labels, the field, the list and the buttons in their layout.
    void buildWidgets();
    void showVerdict(const Shown &shown, const QString &code, bool refusal);
    // Uses the database at address from now on, telling the window it connects.
    void openDatabase(const QString &address);
    // Uses ledger (a code file or a database) from now on, saying so with opening.
    void openLedger(const QString &ledger, const QString &opening);
    void disarmUndo();
    void showFileName();
    void showCodeName();
    void showCount();

    QString m_codeFile;
    QString m_database;        // the ledger database's address, or empty
    QString m_shownCode;       // the code under the verdict, before it is cut to fit
    QByteArray m_lastRedeemed; // the last code this window redeemed and has not reversed
    QByteArray m_armed;        // the code whose undo waits for its second Alt+Z
    int m_pending = 0;
    int m_opening = 0;         // the last ledger asked to open
    QByteArray m_justRedeemed; // the last code this window redeemed, and when
    QElapsedTimer m_justRedeemedAt;
    int m_verdictPixels = 0;   // the verdict's size in the smallest window
    bool m_forwarding = false; // a key handed to the field, which may hand it back
    int m_redeemed = 0;        // this session's, less the undone
    QTimer m_undoTimer;
    QTimer m_fadeTimer;
    QThread m_thread;
    RedeemService *m_service = nullptr;
};

#endif
