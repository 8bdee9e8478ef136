#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QPushButton>

class NotificationObservers;
class QAction;
class QMenu;

// The presence button of the main window: its menu offers online, busy and away (tags by
// position); it shows the picture of the marked item, or the grey of "离线" while the session is
// not signed in: from its creation until a sign-in, after a loss and after a sign-out.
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
    // The marked item stays what the user chose; only the picture tells the connection's state.
    void setConnected(bool connected);
    bool isConnected() const { return m_connected; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void showState();

    QMenu* m_stateMenu;
    bool m_connected = false;
    QPointer<QAction> m_preItem;
    NotificationObservers* m_observers;
};
