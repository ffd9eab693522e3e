// The generator form: its widgets, their texts and the actions of its buttons.
#include "ui_form.h"

#include "batch_controller.h"
#include "enter_key_filter.h"
#include "sections.h"
#include "window_icon.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleFactory>

#include <iterator>
#include <limits>

namespace
{

// Builds the generator dialog and turns a press of a start button into a batch. setupUi creates
// the widgets through createWidget, fills in their texts, then connects each button, and the
// fields beside it, to the same creat slot. A slot reads its fields at that moment, pairs them
// with an alphabet from kSections and hands the resulting request to the BatchController. The
// widgets are children of the dialog, which deletes them, so the pointers kept in Ui_Form do not
// own them.
template <typename Widget>
Widget *createWidget(QDialog *parent, const char *objectName, int x, int y, int width, int height)
{
    auto *widget = new Widget(parent);
    widget->setObjectName(QString::fromLatin1(objectName));
    widget->setGeometry(QRect(x, y, width, height));
    return widget;
}

} // namespace

// Only the controller exists after construction. The widget pointers stay null until setupUi has
// run, so retranslateUi and the creat slots must not be called before it.
Ui_Form::Ui_Form() : m_batches(new BatchController(this)) {}

void Ui_Form::setupUi(QDialog *Form)
{
    Form->setObjectName(QStringLiteral("Form"));
    Form->resize(491, 516);
    Form->setWindowIcon(iconFromResources(QStringLiteral(":/icons")));

    // Digits in a field's name give its section and its place there: lineEdit32 is the second
    // field of section 3. A label 41 high starts 10 pixels above its field, which is 21 high, so
    // their middles meet: label_5 at 320 and lineEdit32 at 330 both centre on 340. Move them
    // together.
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

    // This applies to the whole application, not just this dialog, and QApplication takes
    // ownership of the style object.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    // Must follow the creation of all the labels and buttons, since it dereferences each of their
    // pointers.
    retranslateUi(Form);

    connect(pushButton1, &QPushButton::clicked, this, &Ui_Form::creat1);
    connect(pushButton2, &QPushButton::clicked, this, &Ui_Form::creat2);
    connect(pushButton3, &QPushButton::clicked, this, &Ui_Form::creat3);
    connect(pushButton4, &QPushButton::clicked, this, &Ui_Form::creat4);

    m_batches->watch(Form);
    // The field lists must match what each slot reads: section 3 has three fields, the others two.
    startOnEnter({lineEdit11, lineEdit12}, &Ui_Form::creat1);
    startOnEnter({lineEdit21, lineEdit22}, &Ui_Form::creat2);
    startOnEnter({lineEdit31, lineEdit32, lineEdit33}, &Ui_Form::creat3);
    startOnEnter({lineEdit41, lineEdit42}, &Ui_Form::creat4);

    // The widgets are created in an order no user would follow: Tab walks the
    // sections from the top down instead, each field on screen, then its button.
    QWidget *const chain[] = {lineEdit11,  lineEdit12, pushButton1, lineEdit21, lineEdit22,
                              pushButton2, lineEdit31, lineEdit32,  lineEdit33, pushButton3,
                              lineEdit41,  lineEdit42, pushButton4};
    // Each call places one widget straight after the one before it, so the pairs must be set in
    // order from the front. Starting at 1 keeps chain[i - 1] within the array.
    for (std::size_t i = 1; i < std::size(chain); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    lineEdit11->setFocus();
}

// One filter serves all the fields of a section, and its callback runs the same slot as the
// section's button. The filter is a child of this form, so it lives as long as the object its
// callback points to.
void Ui_Form::startOnEnter(std::initializer_list<QLineEdit *> fields, void (Ui_Form::*action)())
{
    auto *filter = new EnterKeyFilter([this, action] { (this->*action)(); }, this);
    for (QLineEdit *field : fields)
        field->installEventFilter(filter);
}

// Sets texts only, so it can run again after a language change without touching typed input or
// connections. The Chinese strings are also the lookup keys in the "Form" context: editing one
// here detaches it from its translation, and a string without a translation is shown as it stands.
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

// Calls fieldsRequest directly because run has no place for a dash count. On screen the fields
// read length, dashes, count, but fieldsRequest takes the count before the dashes, hence
// lineEdit33 before lineEdit32. Typing 4, 2 and 100 from the top asks for length 4, 2 dashes and
// 100 codes.
void Ui_Form::creat3()
{
    m_batches->start(fieldsRequest(kSections[2].alphabet(), lineEdit31->text(), lineEdit33->text(),
                                   lineEdit32->text()));
}

void Ui_Form::creat4()
{
    run(lineEdit41->text(), lineEdit42->text(), kSections[3].alphabet());
}

// Shared by the three sections without dashes; leaving out the last argument makes fieldsRequest
// keep the request's default dash setting. Input is not checked here: a request marked bad still
// goes to the controller.
void Ui_Form::run(const QString &codenumpa, const QString &codecountpa, const QByteArray &value)
{
    m_batches->start(fieldsRequest(value, codenumpa, codecountpa));
}
