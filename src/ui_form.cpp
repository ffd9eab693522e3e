// The generator form: its widgets and its batches.
#include "ui_form.h"

#include "batch_runner.h"
#include "enter_key_filter.h"
#include "outcome_message.h"
#include "sections.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QStyleFactory>

#include <iterator>
#include <limits>
#include <new>

// Outside any namespace, as the resource's own initialiser is.
static void initIconResources()
{
    Q_INIT_RESOURCE(icons);
}

namespace
{

// The program's icon from its own resources, at the sizes it is drawn at, so
// that it shows without an icon theme or an SVG plugin.
QIcon programIcon()
{
    initIconResources();
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 256})
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    return icon;
}

template <typename Widget>
Widget *createWidget(QDialog *parent, const char *objectName, int x, int y, int width, int height)
{
    auto *widget = new Widget(parent);
    widget->setObjectName(QString::fromLatin1(objectName));
    widget->setGeometry(QRect(x, y, width, height));
    return widget;
}

} // namespace

namespace
{

// Address space the window holds back for itself: let go when memory runs
// out, so that the message can still be made and shown. Never touched, it
// costs no memory.
constexpr std::size_t kReserve = std::size_t(32) << 20;

std::unique_ptr<char[]> reserve()
{
    return std::unique_ptr<char[]>(new (std::nothrow) char[kReserve]);
}

} // namespace

Ui_Form::Ui_Form() : m_runner(new BatchRunner(this)), m_reserve(reserve())
{
    connect(m_runner, &BatchRunner::progressed, this, &Ui_Form::showProgressOf);
    connect(m_runner, &BatchRunner::finished, this, &Ui_Form::report);
    m_progressDelay.setSingleShot(true);
    connect(&m_progressDelay, &QTimer::timeout, this, &Ui_Form::showProgress);
}

// The progress window goes before the runner, which waits for its batch.
Ui_Form::~Ui_Form()
{
    m_progress.reset();
}

BatchEnvironment &Ui_Form::batchEnvironment()
{
    return m_runner->environment();
}

bool Ui_Form::batchUnderWay() const
{
    return m_runner->isRunning() || m_reporting;
}

void Ui_Form::setupUi(QDialog *Form)
{
    Form->setObjectName(QStringLiteral("Form"));
    Form->resize(491, 516);
    Form->setWindowIcon(programIcon());

    label = createWidget<QLabel>(Form, "label", 20, 130, 171, 41);
    label_2 = createWidget<QLabel>(Form, "label_2", 40, 170, 101, 41);
    label_3 = createWidget<QLabel>(Form, "label_3", 40, 210, 91, 41);
    label_4 = createWidget<QLabel>(Form, "label_4", 40, 290, 91, 41);
    label_5 = createWidget<QLabel>(Form, "label_5", 40, 320, 91, 41);
    label_6 = createWidget<QLabel>(Form, "label_6", 20, 260, 311, 41);
    pushButton2 = createWidget<QPushButton>(Form, "pushButton2", 290, 180, 181, 61);
    lineEdit21 = createWidget<QLineEdit>(Form, "lineEdit21", 140, 180, 121, 21);
    lineEdit22 = createWidget<QLineEdit>(Form, "lineEdit22", 140, 220, 121, 21);
    lineEdit31 = createWidget<QLineEdit>(Form, "lineEdit31", 140, 300, 121, 21);
    lineEdit32 = createWidget<QLineEdit>(Form, "lineEdit32", 140, 330, 121, 21);
    label_7 = createWidget<QLabel>(Form, "label_7", 20, 0, 211, 41);
    label_8 = createWidget<QLabel>(Form, "label_8", 40, 80, 91, 41);
    lineEdit11 = createWidget<QLineEdit>(Form, "lineEdit11", 140, 50, 121, 21);
    lineEdit12 = createWidget<QLineEdit>(Form, "lineEdit12", 140, 90, 121, 21);
    label_9 = createWidget<QLabel>(Form, "label_9", 40, 40, 101, 41);
    pushButton1 = createWidget<QPushButton>(Form, "pushButton1", 290, 50, 181, 61);
    pushButton3 = createWidget<QPushButton>(Form, "pushButton3", 290, 310, 181, 61);
    lineEdit42 = createWidget<QLineEdit>(Form, "lineEdit42", 140, 470, 121, 21);
    label_10 = createWidget<QLabel>(Form, "label_10", 40, 420, 91, 41);
    label_11 = createWidget<QLabel>(Form, "label_11", 20, 380, 311, 41);
    lineEdit41 = createWidget<QLineEdit>(Form, "lineEdit41", 140, 430, 121, 21);
    label_12 = createWidget<QLabel>(Form, "label_12", 40, 460, 91, 41);
    pushButton4 = createWidget<QPushButton>(Form, "pushButton4", 290, 430, 181, 61);
    lineEdit33 = createWidget<QLineEdit>(Form, "lineEdit33", 140, 360, 121, 21);
    label_13 = createWidget<QLabel>(Form, "label_13", 40, 350, 91, 41);

    // Numbers of any length, as the fields' rule allows: a pasted number is
    // never cut short at the default 32,767 characters.
    for (QLineEdit *field : {lineEdit11, lineEdit12, lineEdit21, lineEdit22, lineEdit31, lineEdit32,
                             lineEdit33, lineEdit41, lineEdit42})
        field->setMaxLength(std::numeric_limits<int>::max());

    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    retranslateUi(Form);

    connect(pushButton1, &QPushButton::clicked, this, &Ui_Form::creat1);
    connect(pushButton2, &QPushButton::clicked, this, &Ui_Form::creat2);
    connect(pushButton3, &QPushButton::clicked, this, &Ui_Form::creat3);
    connect(pushButton4, &QPushButton::clicked, this, &Ui_Form::creat4);

    m_dialog = Form;
    Form->installEventFilter(this);
    startOnEnter({lineEdit11, lineEdit12}, &Ui_Form::creat1);
    startOnEnter({lineEdit21, lineEdit22}, &Ui_Form::creat2);
    startOnEnter({lineEdit31, lineEdit32, lineEdit33}, &Ui_Form::creat3);
    startOnEnter({lineEdit41, lineEdit42}, &Ui_Form::creat4);

    // The widgets are created in an order no user would follow: Tab walks the
    // sections from the top down instead, each field on screen, then its button.
    QWidget *const chain[] = {lineEdit11,  lineEdit12, pushButton1, lineEdit21, lineEdit22,
                              pushButton2, lineEdit31, lineEdit32,  lineEdit33, pushButton3,
                              lineEdit41,  lineEdit42, pushButton4};
    for (std::size_t i = 1; i < std::size(chain); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    lineEdit11->setFocus();
}

void Ui_Form::startOnEnter(std::initializer_list<QLineEdit *> fields, void (Ui_Form::*action)())
{
    auto *filter = new EnterKeyFilter([this, action] { (this->*action)(); }, this);
    for (QLineEdit *field : fields)
        field->installEventFilter(filter);
}

void Ui_Form::retranslateUi(QDialog *Form)
{
    Form->setWindowTitle(QCoreApplication::translate("Form", "Kelmi优惠码生成器 By- Tolvane"));
    label->setText(QCoreApplication::translate("Form", "纯数字组合，如：1354864531"));
    label_2->setText(QCoreApplication::translate("Form", "优惠码位数 ："));
    label_3->setText(QCoreApplication::translate("Form", "优惠码个数 ："));
    label_4->setText(QCoreApplication::translate("Form", "优惠码位数 ："));
    label_5->setText(QCoreApplication::translate("Form", "'-'的数量  ："));
    label_6->setText(
        QCoreApplication::translate("Form", "XX-XX-XX格式优惠码如：SDVB-SW2G-XWAS-GFAS-UREW："));
    pushButton2->setText(QCoreApplication::translate("Form", "开始生成"));
    label_7->setText(QCoreApplication::translate("Form", "纯大写字母组合， 如：SADQWEDCXZA:"));
    label_8->setText(QCoreApplication::translate("Form", "优惠码个数 ："));
    label_9->setText(QCoreApplication::translate("Form", "优惠码位数 ："));
    pushButton1->setText(QCoreApplication::translate("Form", "开始生成，保存在Code.txt中"));
    pushButton3->setText(QCoreApplication::translate("Form", "开始生成"));
    label_10->setText(QCoreApplication::translate("Form", "优惠码位数 ："));
    label_11->setText(QCoreApplication::translate("Form", "字母与大写字母组合，如：SAD3S2YE34CV"));
    label_12->setText(QCoreApplication::translate("Form", "优惠码个数 ："));
    pushButton4->setText(QCoreApplication::translate("Form", "开始生成"));
    label_13->setText(QCoreApplication::translate("Form", "优惠码个数："));
}

void Ui_Form::creat1()
{
    run(lineEdit11->text(), lineEdit12->text(), kSections[0].alphabet());
}

void Ui_Form::creat2()
{
    run(lineEdit21->text(), lineEdit22->text(), kSections[1].alphabet());
}

void Ui_Form::creat3()
{
    start(sectionRequest(kSections[2], lineEdit31->text(), lineEdit33->text(), lineEdit32->text()));
}

void Ui_Form::creat4()
{
    run(lineEdit41->text(), lineEdit42->text(), kSections[3].alphabet());
}

void Ui_Form::run(const QString &codenumpa, const QString &codecountpa, const QByteArray &value)
{
    start(BatchRequest{value, codenumpa, std::nullopt, codecountpa});
}

void Ui_Form::start(const BatchRequest &request)
{
    // One batch at a time: a button or Enter pressed while one runs, or
    // while its message is up, does nothing.
    if (batchUnderWay())
        return;
    try {
        if (!m_runner->start(request))
            return;
    } catch (const std::bad_alloc &) {
        report(BatchOutcome{BatchOutcome::Kind::OutOfMemory, 0, QString()});
        return;
    }
    m_cancelled = false;
    m_closedDuringBatch = false;
    // Progress shows only for a batch that takes a moment.
    if (m_progressDelayMs <= 0)
        showProgress();
    else
        m_progressDelay.start(m_progressDelayMs);
}

void Ui_Form::showProgress()
{
    if (!m_runner->isRunning() || m_cancelled)
        return;
    try {
        makeProgressWindow();
    } catch (const std::bad_alloc &) {
        // No memory for the window: the batch runs on without it.
        m_reserve.reset();
        m_progress.reset();
        m_bar = nullptr;
    }
}

void Ui_Form::makeProgressWindow()
{
    // Not modal: a window under a modal one is not told when the window
    // system closes it, and closing the window must stop the batch. A
    // second batch waits for this one all the same.
    m_progress = std::make_unique<QProgressDialog>(m_dialog);
    m_progress->setWindowTitle(m_dialog->windowTitle());
    // Enter must not stop a batch: only this button, Escape or closing the
    // progress window do. The dialog's own button is kept: one put in its
    // place would leave a second Escape shortcut behind, and two make Escape
    // do nothing.
    m_progress->setCancelButtonText(QStringLiteral("取消"));
    if (auto *cancel = m_progress->findChild<QPushButton *>())
        cancel->setAutoDefault(false);
    // The bar is set directly: the dialog's own setValue shows the dialog on
    // a timer of its own, and runs the event loop where the dialog is modal.
    m_bar = new QProgressBar;
    m_bar->setRange(0, 1000);
    m_progress->setBar(m_bar);
    m_progress->setAutoReset(false);
    m_progress->setAutoClose(false);
    m_progress->setLabelText(QStringLiteral("已生成0个"));
    // Escape cancels through the dialog's shortcut, or, before the dialog
    // is active, by rejecting it.
    connect(m_progress.get(), &QProgressDialog::canceled, this, &Ui_Form::cancelBatch);
    connect(m_progress.get(), &QDialog::rejected, this, &Ui_Form::cancelBatch);
    m_progress->show();
}

void Ui_Form::showProgressOf(ProgressStage stage, qint64 done, qint64 total)
{
    // Once cancelled, the window stays down while the batch stops.
    if (!m_progress || m_cancelled)
        return;
    try {
        updateProgressWindow(stage, done, total);
    } catch (const std::bad_alloc &) {
        // The texts wait for the next report.
    }
}

void Ui_Form::updateProgressWindow(ProgressStage stage, qint64 done, qint64 total)
{
    m_progress->setLabelText(stage == ProgressStage::Reading
                                 ? QStringLiteral("正在读取Code.txt…")
                                 : QStringLiteral("已生成%1个").arg(done));
    m_bar->setValue(total > 0 ? static_cast<int>(1000.0 * double(done) / double(total)) : 0);
}

void Ui_Form::cancelBatch()
{
    m_cancelled = true;
    m_runner->cancel();
}

void Ui_Form::report(const BatchOutcome &outcome)
{
    m_progressDelay.stop();
    m_progress.reset();
    if (outcome.kind == BatchOutcome::Kind::OutOfMemory)
        m_reserve.reset();
    // A window closed during the batch wants no message; its batch has
    // stopped after its last whole code.
    if (!m_closedDuringBatch) {
        m_reporting = true;
        try {
            const OutcomeMessage message = outcomeMessage(outcome);
            if (message.isWarning)
                QMessageBox::warning(this, message.title, message.text);
            else
                QMessageBox::information(this, message.title, message.text);
        } catch (const std::bad_alloc &) {
            // The window's own memory ran out: said if it can be, and the
            // program goes on; the file is as the batch left it.
            m_reserve.reset();
            try {
                const OutcomeMessage message =
                    outcomeMessage(BatchOutcome{BatchOutcome::Kind::OutOfMemory, 0, QString()});
                QMessageBox::warning(this, message.title, message.text);
            } catch (const std::bad_alloc &) {
            }
        }
        m_reporting = false;
    }
    // The file closes here, once the message has been dismissed.
    m_runner->closeFile();
    if (!m_reserve)
        m_reserve = reserve();
}

bool Ui_Form::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_dialog && m_runner->isRunning()) {
        // Closing the window stops its batch; the runner waits for it.
        if (event->type() == QEvent::Close) {
            m_closedDuringBatch = true;
            cancelBatch();
        }
        // Escape stops the batch, not the program, before its progress shows.
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            cancelBatch();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
