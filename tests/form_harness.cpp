// The real form, driven as a user drives it, with its message boxes closed.
#include "form_harness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>

FormHarness::FormHarness()
{
    form.setupUi(&dialog);
    form.batches().environment().random = environment.random;
    dialog.show();
}

ShownMessage FormHarness::press(QAbstractButton *button)
{
    return closeMessagesDuring([button] { button->click(); });
}

ShownMessage FormHarness::closeMessagesDuring(const std::function<void()> &action,
                                              const std::function<void()> &whileShown)
{
    ShownMessage shown;
    QTimer closer;
    closer.setInterval(5);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        ++shown.boxes;
        shown.title = box->windowTitle();
        shown.text = box->text();
        shown.icon = box->icon();
        shown.parentIsForm = box->parentWidget() == &form;
        shown.modal = box->isModal();
        if (whileShown)
            whileShown();
        box->button(QMessageBox::Ok)->click();
    });
    closer.start();
    action();
    // The batch runs beside the window: it is over once its message is gone.
    if (!QTest::qWaitFor([this] { return !form.batches().underWay(); }, 120000))
        QTest::qFail("the batch did not end within two minutes", __FILE__, __LINE__);
    closer.stop();
    return shown;
}
