// The counter's window: a code typed or scanned, its verdict at once, the session's redemptions.
#ifndef REDEEM_WINDOW_H
#define REDEEM_WINDOW_H

#include "counter.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// 优惠码核销: one field with the focus, where a person types a code or a
// barcode scanner types it as keys and presses Enter; the verdict shows at
// once, large and coloured, with the code as read, and the field empties
// for the next. Keys that arrive while a code is redeemed wait in the
// window system's queue, so a burst of scans loses none. The session's
// redemptions are listed newest first; the last can be reversed after a
// confirmation. Keyboard only: Enter redeems, Alt+Z reverses, Alt+O
// chooses another code file (Ctrl+Z stays the field's own undo).
class RedeemWindow : public QWidget
{
    Q_OBJECT

public:
    // codeFile: the code file, relative to the current folder or not.
    explicit RedeemWindow(const QString &codeFile, QWidget *parent = nullptr);

    QLineEdit *codeField = nullptr;
    QLabel *fileLabel = nullptr;
    QLabel *verdictLabel = nullptr;
    QLabel *codeLabel = nullptr;
    QListWidget *history = nullptr;
    QPushButton *undoButton = nullptr;
    QPushButton *fileButton = nullptr;

    // The code file now used, and its ledger beside it.
    void setCodeFile(const QString &codeFile);
    QString codeFile() const { return m_codeFile; }

    // The verdict's text and colour (a CSS colour name), for a verdict.
    struct Shown {
        QString text;
        QString colour;
    };
    static Shown shownFor(const Counter::Answer &answer);

public slots:
    void redeemTyped();
    void undoLast();
    void chooseCodeFile();

private:
    // Serves one code; false when the file or ledger failed (said).
    bool serve(const QString &typed, bool undo, Counter::Answer &answer);
    void showVerdict(const Shown &shown, const QString &code);

    QString m_codeFile;
    QByteArray m_lastRedeemed; // the last code this window redeemed and has not reversed
};

#endif
