// The counter's window: a code typed or scanned, its verdict at once, the session's redemptions.
#include "redeem_window.h"

#include "database_connection.h"
#include "database_redeemer.h"
#include "file_redeemer.h"
#include "redeem_service.h"
#include "window_icon.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QTime>
#include <QVBoxLayout>

namespace
{

// Put into style sheets as text. Grey marks work still under way and a verdict that has faded.
constexpr const char *kGreen = "#1b7f2a";
constexpr const char *kOrange = "#b35c00";
constexpr const char *kRed = "#c0161b";
constexpr const char *kBlue = "#1f4e8c";
constexpr const char *kGrey = "#8a8a8a";

// A label whose text never widens the window: it is cut or wrapped to the
// width the window gives it.
QLabel *fittedLabel(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    // Ignored makes the layout disregard the text's own width, so a long path or code cannot push
    // the window wider.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(0);
    return label;
}

} // namespace

// Creates the widgets that the constructor then connects and the show methods write to, so it has
// to run before both. The buttons refuse the focus, so clicking one leaves it in the code field
// for the next scan.
void RedeemWindow::buildWidgets()
{
    fileLabel = fittedLabel(QStringLiteral("fileLabel"), this);
    fileButton = new QPushButton(QStringLiteral("更换文件（Alt+O）…"), this);
    fileButton->setObjectName(QStringLiteral("fileButton"));
    fileButton->setFocusPolicy(Qt::NoFocus);
    databaseButton = new QPushButton(QStringLiteral("核销数据库（Alt+D）…"), this);
    databaseButton->setObjectName(QStringLiteral("databaseButton"));
    databaseButton->setFocusPolicy(Qt::NoFocus);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(fileLabel, 1);
    fileRow->addWidget(fileButton);

    codeField = new QLineEdit(this);
    codeField->setObjectName(QStringLiteral("codeField"));
    codeField->setPlaceholderText(QStringLiteral("输入或扫描优惠码，按回车核销"));
    QFont fieldFont = codeField->font();
    fieldFont.setPointSizeF(fieldFont.pointSizeF() * 1.6);
    codeField->setFont(fieldFont);

    verdictLabel = fittedLabel(QStringLiteral("verdictLabel"), this);
    verdictLabel->setAlignment(Qt::AlignCenter);
    verdictLabel->setWordWrap(true);
    verdictLabel->setMinimumHeight(90);
    // Not selectable: a label that took the focus on a click would take the
    // next scans too.
    QFont verdictFont = verdictLabel->font();
    verdictFont.setPointSizeF(verdictFont.pointSizeF() * 3);
    verdictFont.setBold(true);
    verdictLabel->setFont(verdictFont);
    // The floor that resizeEvent scales up from. It is read through QFontInfo because a font sized
    // in points reports -1 as its own pixel size.
    m_verdictPixels = QFontInfo(verdictFont).pixelSize();
    codeLabel = fittedLabel(QStringLiteral("codeLabel"), this);
    codeLabel->setAlignment(Qt::AlignCenter);
    codeLabel->setFont(fieldFont);
    timeLabel = fittedLabel(QStringLiteral("timeLabel"), this);
    timeLabel->setAlignment(Qt::AlignCenter);
    undoLabel = fittedLabel(QStringLiteral("undoLabel"), this);
    undoLabel->setAlignment(Qt::AlignCenter);
    undoLabel->setWordWrap(true);
    undoLabel->setStyleSheet(
        QStringLiteral("color: %1; font-weight: bold;").arg(QLatin1String(kOrange)));

    countLabel = fittedLabel(QStringLiteral("countLabel"), this);
    history = new QListWidget(this);
    history->setObjectName(QStringLiteral("history"));
    history->setFocusPolicy(Qt::NoFocus);
    history->setTextElideMode(Qt::ElideMiddle);
    undoButton = new QPushButton(QStringLiteral("撤销上一次核销（Alt+Z）"), this);
    undoButton->setObjectName(QStringLiteral("undoButton"));
    undoButton->setFocusPolicy(Qt::NoFocus);
    // Enabled by onAnswered once there is a redemption to undo.
    undoButton->setEnabled(false);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fileRow);
    layout->addWidget(codeField);
    layout->addWidget(verdictLabel);
    layout->addWidget(codeLabel);
    layout->addWidget(timeLabel);
    layout->addWidget(undoLabel);
    layout->addWidget(countLabel);
    // The list has the only stretch in this layout, so it takes the height left over.
    layout->addWidget(history, 1);
    auto *bottomRow = new QHBoxLayout;
    bottomRow->addWidget(undoButton, 1);
    bottomRow->addWidget(databaseButton);
    layout->addLayout(bottomRow);
}

QSettings RedeemWindow::settings()
{
    return QSettings(QStringLiteral("coupon-codes"), QStringLiteral("coupon-redeem"));
}

// Builds the widgets, wires keys and buttons, starts the counter's thread and then opens the first
// ledger. From then on requests leave through openAsked and serveAsked, and replies come back to
// the on… slots, so window state is touched on the window's thread only. The service's connections
// are made before the first opening is asked for, or its answer could be missed.
RedeemWindow::RedeemWindow(const QString &codeFile, const QString &database, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("RedeemWindow"));
    setWindowTitle(QStringLiteral("优惠码核销"));
    setWindowIcon(iconFromResources(QStringLiteral(":/icons/redeem")));
    resize(560, 520);
    // With nothing saved the array is empty, the restore fails and the size set above stays.
    restoreGeometry(settings().value(QStringLiteral("geometry")).toByteArray());

    buildWidgets();
    connect(codeField, &QLineEdit::returnPressed, this, &RedeemWindow::redeemTyped);
    connect(undoButton, &QPushButton::clicked, this, &RedeemWindow::undoLast);
    connect(fileButton, &QPushButton::clicked, this, &RedeemWindow::chooseCodeFile);
    connect(databaseButton, &QPushButton::clicked, this, &RedeemWindow::chooseDatabase);
    // Keys the field leaves alone (Ctrl+Z is its own undo).
    auto *undoKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Z), this);
    connect(undoKey, &QShortcut::activated, this, &RedeemWindow::undoLast);
    auto *fileKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_O), this);
    connect(fileKey, &QShortcut::activated, this, &RedeemWindow::chooseCodeFile);
    auto *databaseKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_D), this);
    connect(databaseKey, &QShortcut::activated, this, &RedeemWindow::chooseDatabase);

    m_undoTimer.setSingleShot(true);
    m_undoTimer.setInterval(kUndoArmedMs);
    connect(&m_undoTimer, &QTimer::timeout, this, &RedeemWindow::disarmUndo);
    m_fadeTimer.setSingleShot(true);
    m_fadeTimer.setInterval(kVerdictBrightMs);
    // Only the colour fades; the text stays readable until the next verdict.
    connect(&m_fadeTimer, &QTimer::timeout, this, [this] {
        verdictLabel->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(kGrey)));
    });

    // The ledger the window names: a database's address, or a code file
    // (indexed, its ledger beside it).
    m_service = new RedeemService([](const QString &ledger) -> std::unique_ptr<Redeemer> {
        if (DatabaseConnection::isAddress(ledger))
            return std::make_unique<DatabaseRedeemer>(ledger);
        return std::make_unique<FileRedeemer>(ledger, LedgerFile::besideCodeFile(ledger),
                                              FileRedeemer::Finder::Index);
    });
    // The service has no parent because Qt refuses to move an object that has one. Living on the
    // other thread, it receives the window's signals through that thread's event loop, so emitting
    // them never blocks the window.
    m_service->moveToThread(&m_thread);
    connect(this, &RedeemWindow::serveAsked, m_service, &RedeemService::serve);
    connect(this, &RedeemWindow::openAsked, m_service, &RedeemService::open);
    connect(m_service, &RedeemService::opened, this, &RedeemWindow::onOpened);
    connect(m_service, &RedeemService::progress, this, &RedeemWindow::onProgress);
    connect(m_service, &RedeemService::waiting, this, &RedeemWindow::onWaiting);
    connect(m_service, &RedeemService::answered, this, &RedeemWindow::onAnswered);
    m_thread.start();

    showCount();
    // Kept even when a database is opened below, so that setDatabase with an empty address has a
    // file to go back to.
    m_codeFile = codeFile;
    // An address given by the caller wins over the saved one and is not saved itself, so it holds
    // for this run only.
    const QString chosen =
        database.isEmpty() ? settings().value(QStringLiteral("ledger")).toString() : database;
    if (DatabaseConnection::isAddress(chosen))
        openDatabase(chosen);
    else
        setCodeFile(codeFile);
    codeField->setFocus();
}

// The order matters: the service is told to stop, the event loop is asked to end, and the wait
// lasts until the thread has finished. Only then may the service be deleted from here, as nothing
// can still be running in it.
RedeemWindow::~RedeemWindow()
{
    m_service->stop();
    m_thread.quit();
    m_thread.wait();
    delete m_service;
}

// Saves the choice and then opens it. An empty address forgets the saved database and returns to
// the last code file.
void RedeemWindow::setDatabase(const QString &address)
{
    if (address.isEmpty()) {
        settings().remove(QStringLiteral("ledger"));
        setCodeFile(m_codeFile);
        return;
    }
    // The password stays out of the settings: the password file keeps it.
    settings().setValue(QStringLiteral("ledger"), DatabaseConnection::shown(address));
    openDatabase(address);
}

void RedeemWindow::openDatabase(const QString &address)
{
    m_database = address;
    openLedger(address, QStringLiteral("正在连接核销数据库…"));
}

// Shared by files and databases. The caller sets m_codeFile and m_database first, because
// showFileName reads them for the header line.
void RedeemWindow::openLedger(const QString &ledger, const QString &opening)
{
    // The last redemption belongs to the ledger being left; an undo sent now would go to the new
    // one.
    m_lastRedeemed.clear();
    disarmUndo();
    undoButton->setEnabled(false);
    showFileName();
    showVerdict({opening, QLatin1String(kGrey)}, QString(), false);
    // Numbers each opening so that onOpened can tell a late answer: if 1 is still being read when
    // 2 is asked for, the answer to 1 is dropped.
    emit openAsked(++m_opening, ledger);
}

// Cancelling changes nothing, while accepting an empty field returns to the code file; chosen
// tells the two apart. The field starts with the address as shown, without its password.
void RedeemWindow::chooseDatabase()
{
    bool chosen = false;
    const QString address =
        QInputDialog::getText(
            this, QStringLiteral("核销数据库"),
            QStringLiteral("多台收银台共用的核销数据库地址（留空则用优惠码文件旁的核销记录）：\n"
                           "postgresql://用户@服务器[:端口]/数据库"),
            QLineEdit::Normal, DatabaseConnection::shown(m_database), &chosen)
            .trimmed();
    if (chosen) {
        if (address.isEmpty() || DatabaseConnection::isAddress(address))
            setDatabase(address);
        else
            // Not echoed: it may hold a password.
            showVerdict(
                {QStringLiteral("核销数据库的地址应以 postgresql:// 开头"), QLatin1String(kRed)},
                QString(), true);
    }
    codeField->setFocus();
}

// Clearing m_database is what makes the header and the next choice treat the code file as the
// ledger in use. The saved database is left alone here; chooseCodeFile removes it.
void RedeemWindow::setCodeFile(const QString &codeFile)
{
    m_codeFile = codeFile;
    m_database.clear();
    openLedger(codeFile, QStringLiteral("正在读取优惠码文件…"));
}

RedeemWindow::Shown RedeemWindow::shownFor(const CodeAnswer &answer)
{
    // Success green, every refusal red, an undo neutral: a cashier reads
    // the colour before the words.
    const QString green = QLatin1String(kGreen), neutral = QLatin1String(kBlue),
                  red = QLatin1String(kRed);
    switch (answer.verdict) {
    case Verdict::Issued: // the counter answers an issued code by the ledger's word
        return {QStringLiteral("已发放"), green};
    case Verdict::Redeemed:
        return {QStringLiteral("核销成功"), green};
    case Verdict::Used:
        return {QStringLiteral("已使用（%1）").arg(answer.time), red};
    case Verdict::NotIssued:
        return {QStringLiteral("未发放"), red};
    case Verdict::Ambiguous:
        return {QStringLiteral("有歧义，请核对后重输"), red};
    case Verdict::WrongCheck:
        return {QStringLiteral("校验符不对（可能输错）"), red};
    case Verdict::Malformed:
        return {QStringLiteral("格式不对"), red};
    case Verdict::Undone:
        return {QStringLiteral("已撤销核销"), neutral};
    case Verdict::NotUsed:
        return {QStringLiteral("未使用，无需撤销"), red};
    }
    // A verdict outside the cases above shows no text.
    return {QString(), red};
}

// Sets text, colour, code and time together, so a new verdict leaves nothing of the one before. An
// empty text clears the time as well, and refusal adds a beep.
void RedeemWindow::showVerdict(const Shown &shown, const QString &code, bool refusal)
{
    verdictLabel->setText(shown.text);
    verdictLabel->setStyleSheet(QStringLiteral("color: %1;").arg(shown.colour));
    m_shownCode = code;
    showCodeName();
    timeLabel->setText(shown.text.isEmpty()
                           ? QString()
                           : QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    // Starting a running timer restarts it, so the bright time counts from the latest verdict.
    m_fadeTimer.start();
    if (refusal)
        QApplication::beep();
}

void RedeemWindow::showFileName()
{
    const QString path = m_database.isEmpty()
                             ? QDir::toNativeSeparators(QFileInfo(m_codeFile).absoluteFilePath())
                             : DatabaseConnection::shown(m_database);
    const QString text = m_database.isEmpty() ? QStringLiteral("优惠码文件：%1").arg(path)
                                              : QStringLiteral("核销数据库：%1").arg(path);
    fileLabel->setToolTip(path);
    // Cut from the full path each time, so widening the window brings the hidden part back. The
    // floor of 40 pixels keeps some text when the label is very narrow.
    fileLabel->setText(fileLabel->fontMetrics().elidedText(text, Qt::ElideMiddle,
                                                           std::max(fileLabel->width(), 40)));
}

void RedeemWindow::showCodeName()
{
    codeLabel->setToolTip(m_shownCode);
    codeLabel->setText(codeLabel->fontMetrics().elidedText(m_shownCode, Qt::ElideRight,
                                                           std::max(codeLabel->width(), 40)));
}

void RedeemWindow::showCount()
{
    countLabel->setText(QStringLiteral("本次核销 %1 张（最新的在上）：").arg(m_redeemed));
}

void RedeemWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Legible at a step's distance: the verdict a tenth of the window's
    // height at least, however large the window is made.
    QFont verdictFont = verdictLabel->font();
    // With a floor of 40 pixels, a window 520 high gives 52, and one 300 high stays at 40.
    verdictFont.setPixelSize(std::max(m_verdictPixels, height() / 10));
    verdictLabel->setFont(verdictFont);
    // Both texts were cut to the old width.
    showFileName();
    showCodeName();
}

void RedeemWindow::keyPressEvent(QKeyEvent *event)
{
    // Keys no other part of the window took are a scan's: they go to the
    // field, whatever was clicked before (keys the field itself left pass on).
    if (m_forwarding || codeField->hasFocus()) {
        // A key the field ignores is passed up to this window and arrives here again. Without
        // m_forwarding it could be sent back to the field without end.
        QWidget::keyPressEvent(event);
        return;
    }
    codeField->setFocus();
    m_forwarding = true;
    QCoreApplication::sendEvent(codeField, event);
    m_forwarding = false;
}

void RedeemWindow::closeEvent(QCloseEvent *event)
{
    settings().setValue(QStringLiteral("geometry"), saveGeometry());
    QWidget::closeEvent(event);
}

// Clears the armed code, the timer and the hint together, so the hint is never left showing for an
// undo that no longer waits. Harmless when nothing is armed.
void RedeemWindow::disarmUndo()
{
    m_armed.clear();
    m_undoTimer.stop();
    undoLabel->clear();
}

// Takes the field's text and hands it to the counter's thread without waiting; onAnswered shows
// the verdict later. Blank input only empties the field and disarms the undo.
void RedeemWindow::redeemTyped()
{
    const QString typed = codeField->text().trimmed();
    // Emptied at once: the next scan's keys go into an empty field.
    codeField->clear();
    // Whatever was armed, a scan is a scan: it never confirms an undo.
    disarmUndo();
    if (typed.isEmpty())
        return;
    // Taken back by onAnswered, whether the answer is a verdict or an error.
    ++m_pending;
    showVerdict({QStringLiteral("正在核对…"), QLatin1String(kGrey)}, typed, false);
    emit serveAsked(typed, Redeemer::Action::Redeem);
}

void RedeemWindow::undoLast()
{
    if (m_lastRedeemed.isEmpty())
        return;
    // Comparing codes, not just asking whether something is armed, covers an answer that arrives
    // in between. If A is armed and B is then redeemed, the next press arms B instead of undoing
    // either.
    if (m_armed != m_lastRedeemed) {
        m_armed = m_lastRedeemed;
        undoLabel->setText(QStringLiteral("再按 Alt+Z 撤销 %1").arg(QString::fromUtf8(m_armed)));
        m_undoTimer.start();
        return;
    }
    // Copied first, since disarmUndo clears m_armed.
    const QString code = QString::fromUtf8(m_armed);
    disarmUndo();
    // Cleared before the answer comes, so further presses cannot send the same undo again.
    // onAnswered puts it back if the undo fails.
    m_lastRedeemed.clear();
    undoButton->setEnabled(false);
    ++m_pending;
    showVerdict({QStringLiteral("正在撤销…"), QLatin1String(kGrey)}, code, false);
    emit serveAsked(code, Redeemer::Action::Undo);
}

void RedeemWindow::chooseCodeFile()
{
    const QString chosen = QFileDialog::getOpenFileName(
        this, QStringLiteral("选择优惠码文件"), QFileInfo(m_codeFile).absolutePath(),
        QStringLiteral("文本文件 (*.txt);;所有文件 (*)"));
    // Empty when the dialog was cancelled, which keeps the ledger in use.
    if (!chosen.isEmpty()) {
        settings().remove(QStringLiteral("ledger")); // the file's own ledger from now on
        setCodeFile(chosen);
    }
    codeField->setFocus();
}

void RedeemWindow::onOpened(int opening, const QString &problem)
{
    if (opening != m_opening)
        return; // another was chosen since
    // No problem means the ledger is ready, so the opening message is wiped. A problem stays on
    // show and beeps.
    if (problem.isEmpty())
        showVerdict({QString(), QLatin1String(kGrey)}, QString(), false);
    else
        showVerdict({problem, QLatin1String(kRed)}, QString(), true);
}

void RedeemWindow::onProgress(int percent)
{
    // Only %1 is replaced and the last percent sign is text: 40 shows as 40%. Each report also
    // restarts the fade.
    showVerdict({QStringLiteral("正在读取优惠码文件… %1%").arg(percent), QLatin1String(kGrey)},
                QString(), false);
}

// Sets the labels directly instead of through showVerdict, so the code under the verdict stays
// visible while it waits.
void RedeemWindow::onWaiting()
{
    verdictLabel->setText(QStringLiteral("正在等待…"));
    verdictLabel->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(kGrey)));
    timeLabel->setText(QStringLiteral("优惠码文件正被写入，写完即核对"));
}

// Ends one request. An error means no verdict was reached, so neither the list nor the count
// changes. Otherwise the verdict is shown, and only Redeemed and Undone alter the session's
// record.
void RedeemWindow::onAnswered(const QString &typed, Redeemer::Action action,
                              const CodeAnswer &answer, const QString &error)
{
    --m_pending;
    if (!error.isEmpty()) {
        showVerdict({error, QLatin1String(kRed)}, typed, true);
        if (action == Redeemer::Action::Undo) { // it may be tried again
            // Restores what undoLast cleared, so Alt+Z can arm the same code again.
            m_lastRedeemed = typed.toUtf8();
            undoButton->setEnabled(true);
        } else if (codeField->text().isEmpty()) {
            // Kept for a retry: Enter tries it again, a new scan replaces it.
            codeField->setText(typed);
            codeField->selectAll();
        }
        return;
    }
    // A scanner reading one coupon twice: the same success again, not a
    // refusal that looks like fraud.
    const bool readTwice = answer.verdict == Verdict::Used && answer.code == m_justRedeemed &&
                           m_justRedeemedAt.isValid() && m_justRedeemedAt.elapsed() < kReadTwiceMs;
    if (readTwice)
        showVerdict({QStringLiteral("刚刚已核销"), QLatin1String(kGreen)},
                    QString::fromUtf8(answer.code), false);
    else
        showVerdict(shownFor(answer), QString::fromUtf8(answer.code),
                    answer.verdict != Verdict::Redeemed && answer.verdict != Verdict::Undone);
    if (answer.verdict == Verdict::Redeemed) {
        // Kept apart from m_lastRedeemed, which an undo or a change of ledger clears.
        m_justRedeemed = answer.code;
        m_justRedeemedAt.start();
        history->insertItem(
            0, QStringLiteral("%1  %2").arg(answer.time, QString::fromUtf8(answer.code)));
        ++m_redeemed;
        m_lastRedeemed = answer.code;
        undoButton->setEnabled(true);
    } else if (answer.verdict == Verdict::Undone) {
        const QString code = QString::fromUtf8(answer.code);
        for (int i = 0; i < history->count(); ++i) {
            // The two spaces of the row's format are part of the match, so undoing B12 does not
            // remove a row that ends in AB12.
            if (history->item(i)->text().endsWith(QStringLiteral("  ") + code)) {
                // takeItem hands the item over to the caller, so it has to be deleted here. The
                // search runs from the newest row and stops at the first match, and the count
                // drops only along with a row.
                delete history->takeItem(i);
                --m_redeemed;
                break;
            }
        }
    }
    showCount();
}
