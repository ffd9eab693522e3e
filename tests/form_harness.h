// The real form, driven as a user drives it, with its message boxes closed.
#ifndef FORM_HARNESS_H
#define FORM_HARNESS_H

#include "batch_controller.h"
#include "batch_harness.h"
#include "ui_form.h"

#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <functional>

class QAbstractButton;

// What a message box showed before it was closed.
struct ShownMessage {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool parentIsForm = false;
    bool modal = false;
    int boxes = 0; // how many message boxes the batch showed
};

// The real generator form on its dialog, in a fresh temporary folder that
// is the current folder while the harness lives. Its random source has a
// fixed key and its clock can be set.
class FormHarness : public BatchHarness
{
public:
    FormHarness();

    QDialog dialog;
    Ui_Form form;

    // Runs action, closing every message box it shows, and returns what
    // the last one said; whileShown runs while a box is up, before it closes.
    ShownMessage closeMessagesDuring(const std::function<void()> &action,
                                     const std::function<void()> &whileShown = {});
    // Clicks the button, as closeMessagesDuring does.
    ShownMessage press(QAbstractButton *button);
};

#endif
