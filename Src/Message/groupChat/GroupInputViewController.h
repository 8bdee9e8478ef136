#pragma once

#include "Message/chat/ChatBaseInputViewContrller.h"

#include <QtCore/QPointer>

class AppGroup;
class QAction;
class QMenu;
using AppGroupPtr = std::shared_ptr<AppGroup>;

// The input pane of a group: files, and the group's message reminder.
class GroupInputViewController : public ChatBaseInputViewContrller
{
    Q_OBJECT
public:
    static constexpr char kMenuTitle[] = "111111";
    static constexpr char kNoticeOnTitle[] = "消息提醒";
    static constexpr char kNoticeOffTitle[] = "接受消息但不提醒";
    static constexpr char kTableRefreshRow[] = "Notification_tableRefreshRow";

    explicit GroupInputViewController(QWidget* parent = nullptr);

    using ChatBaseInputViewContrller::loadData;
    void loadData(const AppGroupPtr& group);

    AppButton* fileButton() const { return m_fileButton; }
    AppButton* remindButton() const { return m_remindButton; }
    QMenu* noticeMenu() const { return m_noticeMenu; }
    QAction* preMenuItem() const { return m_preMenuItem; }
    bool isOpenNotice() const { return m_isOpenNotice; }
    AppGroupPtr chatGroup() const { return m_chatGroup; }
    const QList<QWidget*>& groupListControls() const { return m_groupListControls; }

    // Pops up the reminder menu with the current choice checked.
    void setNoticeSwich();
    // The menu's items: tag 0 reminds, tag 1 receives without reminding.
    void changeStatus(QAction* item);
    // Sends the switch ("1" on, "0" off) for the group; on success the group, its stored row and
    // the button follow.
    void noticeSwich(const QString& groupJid, const QString& status);
    void changeRemindButtonImage(bool on);
    // The menu with its items checked for the current state, made on first use.
    QMenu* prepareNoticeMenu();

private:
    AppButton* m_fileButton = nullptr;
    AppButton* m_remindButton = nullptr;
    QPointer<QMenu> m_noticeMenu;
    QAction* m_preMenuItem = nullptr;
    bool m_isOpenNotice = false;
    AppGroupPtr m_chatGroup;
    QList<QWidget*> m_groupListControls;
};
