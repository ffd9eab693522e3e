// Enter in a line edit starts its section's batch.
#ifndef ENTER_KEY_FILTER_H
#define ENTER_KEY_FILTER_H

#include <QObject>
#include <functional>

// Runs an action when Enter or Return is pressed in the watched widgets
// and keeps the key from the dialog, whose default button would otherwise
// take it: Enter in a section's field starts that section's batch.
class EnterKeyFilter : public QObject
{
    Q_OBJECT

public:
    EnterKeyFilter(std::function<void()> action, QObject *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_action;
};

#endif
