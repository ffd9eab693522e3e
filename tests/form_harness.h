#ifndef FORM_HARNESS_H
#define FORM_HARNESS_H

#include "random_source.h"
#include "ui_form.h"

#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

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
class FormHarness
{
public:
    FormHarness();
    ~FormHarness();

    QDialog dialog;
    Ui_Form form;

    QString folder() const { return m_folder.path(); }
    // Code.txt as it stands on disk.
    QByteArray rawFileBytes() const;
    // Code.txt with the platform's line end read as '\n', so that the
    // tests read alike on every platform.
    QByteArray fileBytes() const;
    void writeFile(const QByteArray &bytes) const;

    // Runs action, closing every message box it shows, and returns what
    // the last one said; whileShown runs while a box is up, before it closes.
    ShownMessage closeMessagesDuring(const std::function<void()> &action,
                                     const std::function<void()> &whileShown = {});
    // Clicks the button, as closeMessagesDuring does.
    ShownMessage press(QAbstractButton *button);

private:
    QTemporaryDir m_folder;
    QString m_previousFolder;
    std::unique_ptr<RandomSource> m_random;
};

// A fixed key, so that runs repeat.
RandomSource::Key testKey(unsigned char seed);

// Pearson's chi-square of counts against equal expected counts.
double chiSquare(const std::vector<int> &counts);

#endif
