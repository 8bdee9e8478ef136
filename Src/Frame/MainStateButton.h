#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QPushButton>

class NotificationObservers;
class QAction;
class QMenu;

// The presence button of the main window: its menu offers online, busy and away (tags by
// position); it shows the picture of the marked item.
class MainStateButton : public QPushButton
{
    Q_OBJECT
public:
    explicit MainStateButton(QWidget* parent = nullptr);
    ~MainStateButton() override;

    void awakeFromNib();
    void selectedAction(QAction* item);
    void changeItemState(QAction* item);
    void changeNoti(int state);

    QMenu* stateMenu() const { return m_stateMenu; }
    QAction* preItem() const { return m_preItem; }
    void setPreItem(QAction* item) { m_preItem = item; }
    QAction* itemWithTag(int tag) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QMenu* m_stateMenu;
    QPointer<QAction> m_preItem;
    NotificationObservers* m_observers;
};
