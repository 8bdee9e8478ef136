#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <functional>

class AppButton;
class QLineEdit;

// What the controls built from layout items report to: the buttons' actions by name, filled by
// the window that owns the items, and the text fields' delegate methods.
class LayoutResponse
{
public:
    using Action = std::function<void(AppButton* sender)>;

    virtual ~LayoutResponse() = default;

    void setAction(const QString& name, Action action)
    {
        m_actions.insert(name, std::move(action));
    }
    // An empty function for a name that was never set.
    Action action(const QString& name) const { return m_actions.value(name); }

    virtual void controlTextDidChange(QLineEdit* field) { (void)field; }
    virtual void controlTextDidEndEditing(QLineEdit* field) { (void)field; }

private:
    QHash<QString, Action> m_actions;
};
