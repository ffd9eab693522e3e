#include "form_harness.h"

#include "alphabets.h"
#include "line_end.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>

RandomSource::Key testKey(unsigned char seed)
{
    RandomSource::Key key;
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<unsigned char>(seed + i);
    return key;
}

double chiSquare(const std::vector<int> &counts)
{
    double total = 0;
    for (int count : counts)
        total += count;
    const double expected = total / double(counts.size());
    double sum = 0;
    for (int count : counts)
        sum += (count - expected) * (count - expected) / expected;
    return sum;
}

FormHarness::FormHarness()
    : m_previousFolder(QDir::currentPath()), m_random(std::make_unique<RandomSource>(testKey(7)))
{
    buildAlphabets();
    if (!m_folder.isValid() || !QDir::setCurrent(m_folder.path()))
        qFatal("no temporary folder");
    form.setupUi(&dialog);
    form.batchEnvironment().random = m_random.get();
    dialog.show();
}

FormHarness::~FormHarness()
{
    QDir::setCurrent(m_previousFolder);
}

QByteArray FormHarness::rawFileBytes() const
{
    QFile file(QDir(folder()).filePath(QStringLiteral("Code.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QByteArray FormHarness::fileBytes() const
{
    return rawFileBytes().replace(kLineEnd, "\n");
}

void FormHarness::writeFile(const QByteArray &bytes) const
{
    QFile file(QDir(folder()).filePath(QStringLiteral("Code.txt")));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write Code.txt");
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
    closer.stop();
    return shown;
}
