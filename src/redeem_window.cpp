// The counter's window: a code typed or scanned, its verdict at once, the session's redemptions.
#include "redeem_window.h"

#include "ledger_file.h"
#include "window_icon.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QSysInfo>
#include <QVBoxLayout>

namespace
{

// Green marks a redemption that went through, orange a code already used or a reversal, and red a
// code refused or a file or ledger that failed. The values are pasted into a style sheet, so each
// must stay a valid CSS colour.
constexpr const char *kGreen = "#1b7f2a";
constexpr const char *kOrange = "#b35c00";
constexpr const char *kRed = "#c0161b";

} // namespace

RedeemWindow::RedeemWindow(const QString &codeFile, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RedeemWindow"));
    setWindowTitle(QStringLiteral("优惠码核销"));
    setWindowIcon(iconFromResources(QStringLiteral(":/icons/redeem")));
    resize(560, 520);

    fileLabel = new QLabel(this);
    fileLabel->setObjectName(QStringLiteral("fileLabel"));
    fileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fileButton = new QPushButton(QStringLiteral("更换文件（Alt+O）…"), this);
    fileButton->setObjectName(QStringLiteral("fileButton"));
    // No button or list here takes the focus, so a click leaves the cursor in the code field and
    // the next scan's keys still land there.
    fileButton->setFocusPolicy(Qt::NoFocus);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(fileLabel, 1);
    fileRow->addWidget(fileButton);

    codeField = new QLineEdit(this);
    codeField->setObjectName(QStringLiteral("codeField"));
    codeField->setPlaceholderText(QStringLiteral("输入或扫描优惠码，按回车核销"));
    QFont fieldFont = codeField->font();
    fieldFont.setPointSizeF(fieldFont.pointSizeF() * 1.6);
    codeField->setFont(fieldFont);

    verdictLabel = new QLabel(this);
    verdictLabel->setObjectName(QStringLiteral("verdictLabel"));
    verdictLabel->setAlignment(Qt::AlignCenter);
    verdictLabel->setMinimumHeight(90);
    QFont verdictFont = verdictLabel->font();
    verdictFont.setPointSizeF(verdictFont.pointSizeF() * 3);
    verdictFont.setBold(true);
    verdictLabel->setFont(verdictFont);
    codeLabel = new QLabel(this);
    codeLabel->setObjectName(QStringLiteral("codeLabel"));
    codeLabel->setAlignment(Qt::AlignCenter);
    codeLabel->setFont(fieldFont);
    codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    history = new QListWidget(this);
    history->setObjectName(QStringLiteral("history"));
    history->setFocusPolicy(Qt::NoFocus);
    undoButton = new QPushButton(QStringLiteral("撤销上一次核销（Alt+Z）"), this);
    undoButton->setObjectName(QStringLiteral("undoButton"));
    undoButton->setFocusPolicy(Qt::NoFocus);
    undoButton->setEnabled(false);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fileRow);
    layout->addWidget(codeField);
    layout->addWidget(verdictLabel);
    layout->addWidget(codeLabel);
    layout->addWidget(new QLabel(QStringLiteral("本次核销（最新的在上）："), this));
    layout->addWidget(history, 1);
    layout->addWidget(undoButton);

    connect(codeField, &QLineEdit::returnPressed, this, &RedeemWindow::redeemTyped);
    connect(undoButton, &QPushButton::clicked, this, &RedeemWindow::undoLast);
    connect(fileButton, &QPushButton::clicked, this, &RedeemWindow::chooseCodeFile);
    // Keys the field leaves alone (Ctrl+Z is its own undo).
    auto *undoKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Z), this);
    // The shortcut calls the slot directly, so greying out the button does not stop it; undoLast
    // itself returns when there is nothing to reverse.
    connect(undoKey, &QShortcut::activated, this, &RedeemWindow::undoLast);
    auto *fileKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_O), this);
    connect(fileKey, &QShortcut::activated, this, &RedeemWindow::chooseCodeFile);

    // Comes after the widgets are made, because it writes to fileLabel and undoButton.
    setCodeFile(codeFile);
    codeField->setFocus();
}

void RedeemWindow::setCodeFile(const QString &codeFile)
{
    m_codeFile = codeFile;
    // The remembered code was redeemed against the former file; kept, an undo would be served
    // against the new file's ledger.
    m_lastRedeemed.clear();
    undoButton->setEnabled(false);
    fileLabel->setText(QStringLiteral("优惠码文件：%1")
                           .arg(QDir::toNativeSeparators(QFileInfo(codeFile).absoluteFilePath())));
}

// Only Used puts the answer's time in the text. The switch has no default; a value outside the
// listed verdicts falls through to an empty text in red.
RedeemWindow::Shown RedeemWindow::shownFor(const Counter::Answer &answer)
{
    using Verdict = Counter::Verdict;
    const QString green = QLatin1String(kGreen), orange = QLatin1String(kOrange),
                  red = QLatin1String(kRed);
    switch (answer.verdict) {
    case Verdict::Redeemed:
        return {QStringLiteral("核销成功"), green};
    case Verdict::Used:
        return {QStringLiteral("已使用（%1）").arg(answer.time), orange};
    case Verdict::NotIssued:
        return {QStringLiteral("未发放"), red};
    case Verdict::Ambiguous:
        return {QStringLiteral("有歧义，请核对后重输"), red};
    case Verdict::WrongCheck:
        return {QStringLiteral("校验符不对"), red};
    case Verdict::Malformed:
        return {QStringLiteral("格式不对"), red};
    case Verdict::Undone:
        return {QStringLiteral("已撤销核销"), orange};
    case Verdict::NotUsed:
        return {QStringLiteral("未使用，无需撤销"), orange};
    }
    return {QString(), red};
}

void RedeemWindow::showVerdict(const Shown &shown, const QString &code)
{
    verdictLabel->setText(shown.text);
    verdictLabel->setStyleSheet(QStringLiteral("color: %1;").arg(shown.colour));
    codeLabel->setText(code);
}

// Opens the ledger and builds a counter afresh for each code, so both are gone again when it
// returns, and a changed m_codeFile takes effect with the next code. The ledger is declared first
// because the counter is built on it, and so it also outlives the counter. On failure the error is
// already on screen and answer is left as it was.
bool RedeemWindow::serve(const QString &typed, bool undo, Counter::Answer &answer)
{
    LedgerFile ledger(LedgerFile::besideCodeFile(m_codeFile), LedgerFile::Mode::Write);
    Counter counter(m_codeFile, ledger);
    counter.host = QSysInfo::machineHostName();
    std::vector<Counter::Answer> answers;
    QString error;
    // One code goes in, so exactly one answer must come back before front() may be read.
    if (counter.serve({typed}, undo, answers, error) != Counter::Result::Done ||
        answers.size() != 1) {
        showVerdict({error, QLatin1String(kRed)}, typed);
        return false;
    }
    answer = answers.front();
    return true;
}

void RedeemWindow::redeemTyped()
{
    const QString typed = codeField->text().trimmed();
    // Emptied at once: the next scan's keys go into an empty field.
    codeField->clear();
    // Enter on an empty or blank field leaves the previous verdict standing.
    if (typed.isEmpty())
        return;
    Counter::Answer answer;
    if (!serve(typed, false, answer))
        return;
    showVerdict(shownFor(answer), QString::fromUtf8(answer.code));
    // Any other verdict leaves m_lastRedeemed alone: redeem A, then scan a used B, and Alt+Z still
    // reverses A. List row 0 and m_lastRedeemed are set together, which undoLast relies on when it
    // removes the row.
    if (answer.verdict == Counter::Verdict::Redeemed) {
        history->insertItem(
            0, QStringLiteral("%1  %2").arg(answer.time, QString::fromUtf8(answer.code)));
        m_lastRedeemed = answer.code;
        undoButton->setEnabled(true);
    }
}

// Goes back one step only: after A and B are redeemed, the first undo reverses B, and a second
// does nothing although A is still listed.
void RedeemWindow::undoLast()
{
    if (m_lastRedeemed.isEmpty())
        return;
    const QString code = QString::fromUtf8(m_lastRedeemed);
    if (QMessageBox::question(
            this, QStringLiteral("撤销核销"),
            QStringLiteral("撤销优惠码 %1 的核销？撤销后它可以再次使用。").arg(code)) !=
        QMessageBox::Yes) {
        codeField->setFocus();
        return;
    }
    Counter::Answer answer;
    // When serving fails, the code and the button stay as they are, so the undo can be tried
    // again.
    if (serve(code, true, answer)) {
        showVerdict(shownFor(answer), QString::fromUtf8(answer.code));
        // takeItem hands the row over to the caller, hence the delete. With any other verdict the
        // row stays, but the code is forgotten all the same.
        if (answer.verdict == Counter::Verdict::Undone && history->count() > 0)
            delete history->takeItem(0);
        m_lastRedeemed.clear();
        undoButton->setEnabled(false);
    }
    codeField->setFocus();
}

void RedeemWindow::chooseCodeFile()
{
    const QString chosen = QFileDialog::getOpenFileName(
        this, QStringLiteral("选择优惠码文件"), QFileInfo(m_codeFile).absolutePath(),
        QStringLiteral("文本文件 (*.txt);;所有文件 (*)"));
    // A cancelled dialog gives an empty name, and then file, list and verdict all stay. Otherwise
    // the list and verdict are emptied too, as they tell of the former file; with no text, the
    // colour passed does not show.
    if (!chosen.isEmpty()) {
        setCodeFile(chosen);
        history->clear();
        showVerdict({QString(), QLatin1String(kGreen)}, QString());
    }
    codeField->setFocus();
}
