// Enter in a line edit starts its section's batch.
#include "enter_key_filter.h"

#include <QKeyEvent>

// Runs the stored action on an unmodified Return or Enter press and consumes that event; every
// other event goes on to QObject's filter, which lets it through.
EnterKeyFilter::EnterKeyFilter(std::function<void()> action, QObject *parent)
    : QObject(parent), m_action(std::move(action))
{
}

bool EnterKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Keypad Enter carries KeypadModifier, so that bit is ignored.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            m_action();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
