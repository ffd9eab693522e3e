// The form's widgets, texts, geometry and icon.
#include "form_harness.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTranslator>

#include <limits>

namespace
{

// Marks every text looked up in the form's context, so a test can see
// which texts went through the translation lookup.
class MarkingTranslator : public QTranslator
{
public:
    // Qt asks an installed translator first and falls back to the source text when the answer is a
    // null string. Texts of the form come back in brackets, so "abc" in context Form becomes
    // "[abc]".
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        // The null string leaves texts from other contexts, such as Qt's own, as they were.
        if (qstrcmp(context, "Form") != 0)
            return QString();
        return QStringLiteral("[") + QString::fromUtf8(sourceText) + QStringLiteral("]");
    }
    // The base class calls a translator empty when it has no loaded data, and installTranslator
    // answers false for an empty one. This one loads nothing and makes its answers in translate().
    bool isEmpty() const override { return false; }
};

// Indexes the form's widget pointers by object name, for the lookup in widgets(). The pointers
// must already be set, as the names are read through them; a name not in the hash looks up as null
// and fails the comparison there.
QHash<QString, QWidget *> formMembers(const Ui_Form &form)
{
    const QList<QWidget *> members = {
        form.label,      form.label_2,     form.label_3,     form.label_4,     form.label_5,
        form.label_6,    form.pushButton2, form.lineEdit21,  form.lineEdit22,  form.lineEdit31,
        form.lineEdit32, form.label_7,     form.label_8,     form.lineEdit11,  form.lineEdit12,
        form.label_9,    form.pushButton1, form.pushButton3, form.lineEdit42,  form.label_10,
        form.label_11,   form.lineEdit41,  form.label_12,    form.pushButton4, form.lineEdit33,
        form.label_13};
    QHash<QString, QWidget *> byName;
    for (QWidget *member : members)
        byName.insert(member->objectName(), member);
    return byName;
}

} // namespace

// Each test builds its own FormHarness, so no widget state passes from one to the next. widgets()
// runs once for each row of widgets_data().
class tst_FormLayout : public QObject
{
    Q_OBJECT

private slots:
    void dialog();
    void widgets_data();
    void widgets();
    void textsGoThroughTranslation();
    void enlargingMovesNothing();
    void onlyTheDialogIsShown();
};

void tst_FormLayout::dialog()
{
    FormHarness harness;
    QCOMPARE(harness.dialog.objectName(), QStringLiteral("Form"));
    QCOMPARE(harness.dialog.size(), QSize(491, 516));
    QCOMPARE(harness.dialog.windowTitle(), QStringLiteral("Kelmi优惠码生成器 By- Tolvane"));
    // With no layout, the children stay at the coordinates they were given;
    // enlargingMovesNothing() depends on this.
    QVERIFY(!harness.dialog.layout());
    QCOMPARE(QApplication::style()->objectName(), QStringLiteral("fusion"));
    // The form object is not a child of the dialog, so it is not among the children counted next
    // and the dialog does not delete it.
    QVERIFY(!harness.form.parent());
    // 13 labels, 4 buttons and 9 line edits, the same 26 as the rows of widgets_data(). children()
    // counts any QObject, so a timer or layout owned by the dialog would change the number.
    QCOMPARE(harness.dialog.children().size(), 26);
    // The program's own icon, at every size a title bar or taskbar asks for,
    // from its resources.
    const QIcon icon = harness.dialog.windowIcon();
    QVERIFY(!icon.isNull());
    // QIcon may return a pixmap smaller than asked for, so equal sizes show that the icon can
    // really fill 256 by 256.
    for (int size : {16, 32, 48, 256})
        QCOMPARE(icon.pixmap(size, size).size(), QSize(size, size));
}

void tst_FormLayout::widgets_data()
{
    QTest::addColumn<int>("order");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    struct Row {
        const char *name;
        const char *kind;
        QRect geometry;
        const char *text;
    };
    // A row's position is the child index it is checked against: label is 0, pushButton2 is 6. A
    // widget created earlier or later shifts the rows after it. Sibling order is also stacking
    // order, with later widgets on top.
    const Row rows[] = {
        {"label", "QLabel", {20, 130, 171, 41}, "纯数字组合，如：1354864531"},
        {"label_2", "QLabel", {40, 170, 101, 41}, "优惠码位数 ："},
        {"label_3", "QLabel", {40, 210, 91, 41}, "优惠码个数 ："},
        {"label_4", "QLabel", {40, 290, 91, 41}, "优惠码位数 ："},
        {"label_5", "QLabel", {40, 320, 91, 41}, "'-'的数量  ："},
        {"label_6",
         "QLabel",
         {20, 260, 311, 41},
         "XX-XX-XX格式优惠码如：SDVB-SW2G-XWAS-GFAS-UREW："},
        {"pushButton2", "QPushButton", {290, 180, 181, 61}, "开始生成"},
        {"lineEdit21", "QLineEdit", {140, 180, 121, 21}, ""},
        {"lineEdit22", "QLineEdit", {140, 220, 121, 21}, ""},
        {"lineEdit31", "QLineEdit", {140, 300, 121, 21}, ""},
        {"lineEdit32", "QLineEdit", {140, 330, 121, 21}, ""},
        {"label_7", "QLabel", {20, 0, 211, 41}, "纯大写字母组合， 如：SADQWEDCXZA:"},
        {"label_8", "QLabel", {40, 80, 91, 41}, "优惠码个数 ："},
        {"lineEdit11", "QLineEdit", {140, 50, 121, 21}, ""},
        {"lineEdit12", "QLineEdit", {140, 90, 121, 21}, ""},
        {"label_9", "QLabel", {40, 40, 101, 41}, "优惠码位数 ："},
        {"pushButton1", "QPushButton", {290, 50, 181, 61}, "开始生成，保存在Code.txt中"},
        {"pushButton3", "QPushButton", {290, 310, 181, 61}, "开始生成"},
        {"lineEdit42", "QLineEdit", {140, 470, 121, 21}, ""},
        {"label_10", "QLabel", {40, 420, 91, 41}, "优惠码位数 ："},
        {"label_11", "QLabel", {20, 380, 311, 41}, "字母与大写字母组合，如：SAD3S2YE34CV"},
        {"lineEdit41", "QLineEdit", {140, 430, 121, 21}, ""},
        {"label_12", "QLabel", {40, 460, 91, 41}, "优惠码个数 ："},
        {"pushButton4", "QPushButton", {290, 430, 181, 61}, "开始生成"},
        {"lineEdit33", "QLineEdit", {140, 360, 121, 21}, ""},
        {"label_13", "QLabel", {40, 350, 91, 41}, "优惠码个数："},
    };
    int order = 0;
    for (const Row &row : rows) {
        // The texts hold Chinese characters and need UTF-8 decoding; names and kinds are plain
        // ASCII.
        QTest::newRow(row.name) << order++ << QString::fromLatin1(row.name)
                                << QString::fromLatin1(row.kind) << row.geometry
                                << QString::fromUtf8(row.text);
    }
}

void tst_FormLayout::widgets()
{
    QFETCH(int, order);
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    FormHarness harness;
    // Children are kept in creation order.
    auto *widget = qobject_cast<QWidget *>(harness.dialog.children().value(order));
    // value() gives null for an index past the end and the cast gives null for a child that is no
    // widget, so this stops the test before the pointer is used.
    QVERIFY(widget);
    QCOMPARE(widget->objectName(), name);
    // className() is the exact class, where qobject_cast would also accept a subclass.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
    QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(widget->parentWidget(), &harness.dialog);
    // The form keeps a pointer to it under the same name.
    QCOMPARE(formMembers(harness.form).value(name), widget);

    if (auto *label = qobject_cast<QLabel *>(widget)) {
        QCOMPARE(label->text(), text);
        QCOMPARE(label->frameShape(), QFrame::NoFrame);
        QCOMPARE(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    } else if (auto *button = qobject_cast<QPushButton *>(widget)) {
        QCOMPARE(button->text(), text);
    } else {
        // Whatever is neither label nor button must be a line edit. Its text column is not
        // compared; the field has to start empty and accept any typing.
        auto *edit = qobject_cast<QLineEdit *>(widget);
        QVERIFY(edit);
        QVERIFY(edit->text().isEmpty());
        QVERIFY(edit->placeholderText().isEmpty());
        QVERIFY(edit->inputMask().isEmpty());
        QVERIFY(!edit->validator());
        // No cut at the default 32,767 characters: a number of any length.
        QCOMPARE(edit->maxLength(), std::numeric_limits<int>::max());
    }
}

void tst_FormLayout::textsGoThroughTranslation()
{
    FormHarness harness;
    MarkingTranslator translator;
    // Must come before retranslateUi(), which looks the texts up at the moment it sets them.
    QCoreApplication::installTranslator(&translator);
    harness.form.retranslateUi(&harness.dialog);
    // The widgets store the strings they were given, so the brackets remain for the checks below.
    QCoreApplication::removeTranslator(&translator);

    QCOMPARE(harness.dialog.windowTitle(), QStringLiteral("[Kelmi优惠码生成器 By- Tolvane]"));
    const auto labels = harness.dialog.findChildren<QLabel *>();
    const auto buttons = harness.dialog.findChildren<QPushButton *>();
    // 13 labels and 4 buttons. The count also keeps the loops below from passing on empty lists.
    QCOMPARE(labels.size() + buttons.size(), 17);
    for (QLabel *label : labels)
        QVERIFY2(label->text().startsWith(QLatin1Char('[')), qPrintable(label->objectName()));
    for (QPushButton *button : buttons)
        QVERIFY2(button->text().startsWith(QLatin1Char('[')), qPrintable(button->objectName()));
    // One text compared whole: the quotes, the double space and the closing bracket, which the
    // prefix checks do not look at.
    QCOMPARE(harness.form.label_5->text(), QStringLiteral("['-'的数量  ：]"));
}

void tst_FormLayout::enlargingMovesNothing()
{
    FormHarness harness;
    QHash<QWidget *, QRect> before;
    for (QWidget *child : harness.dialog.findChildren<QWidget *>())
        before.insert(child, child->geometry());
    harness.dialog.resize(900, 800);
    // Lets pending resize and layout events run, so that a widget moved late is still caught.
    QCoreApplication::processEvents();
    // A dialog of fixed size would refuse the resize, and the unchanged positions below would then
    // prove nothing.
    QCOMPARE(harness.dialog.size(), QSize(900, 800));
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QCOMPARE(it.key()->geometry(), it.value());
}

void tst_FormLayout::onlyTheDialogIsShown()
{
    FormHarness harness;
    QCoreApplication::processEvents();
    QWidgetList visible;
    // The list includes hidden windows too, hence the filter on visibility.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            visible << window;
    }
    QCOMPARE(visible, QWidgetList{&harness.dialog});
    QVERIFY(!harness.form.isVisible());
}

// Creates the QApplication that widgets need before running the tests.
QTEST_MAIN(tst_FormLayout)
#include "tst_form_layout.moc"
