/*
 * Sets up the group input pane's file and reminder buttons and carries a reminder change from the
 * menu to the server and back. loadData picks the group and shows its state. A press on the
 * reminder button opens the menu, changeStatus turns the chosen item into "1" or "0", and
 * noticeSwich sends it. The button and the group's flag change once the server has agreed, while
 * the menu's check moves at once. m_isOpenNotice is the state that button and menu share.
 */
#include "GroupInputViewController.h"

#include "Base/Model/AppGroup.h"
#include "Base/Tools/AppBundle.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppButton.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

#include <QtGui/QAction>
#include <QtGui/QCursor>
#include <QtWidgets/QMenu>

namespace {

QPixmap remindPixmap(const QString& name)
{
    return QPixmap::fromImage(AppBundle::imageNamed(name));
}

} // namespace

GroupInputViewController::GroupInputViewController(QWidget* parent)
    : ChatBaseInputViewContrller(parent)
{
    setObjectName(QStringLiteral("GroupInputViewController"));
    const QList<AppButton*> buttons =
        addButtons({QStringLiteral("btnImg;114;6;34;25;btnSelectFileDown:;1;文件上传（普通状态）;"
                                   "文件上传（鼠标移入）;文件上传（点击状态）"),
                    QStringLiteral("btnImg;153;6;34;25;setNoticeSwich:;1;消息提醒1（普通状态）;"
                                   "消息提醒1（鼠标移入）;消息提醒1（点击状态）")},
                   m_groupListControls);
    // The indexes follow the order of the two specs above, so a spec put in front of them would
    // shift both buttons.
    m_fileButton = buttons.value(0);
    m_remindButton = buttons.value(1);
    // Each action name must match the one inside its button's spec, trailing colon included.
    setAction(QStringLiteral("btnSelectFileDown:"), [this](AppButton*) { btnSelectFileDown(); });
    setAction(QStringLiteral("setNoticeSwich:"), [this](AppButton*) { setNoticeSwich(); });
}

void GroupInputViewController::loadData(const AppGroupPtr& group)
{
    m_chatGroup = group;
    // A null group shows the reminder as off.
    changeRemindButtonImage(group && group->isMsgNoticed);
}

// The state picks the stem of three image names: on gives "消息提醒1（普通状态）" for the resting picture,
// off gives "消息提醒（普通状态）". m_isOpenNotice is set here and nowhere else, so the next menu agrees
// with the button.
void GroupInputViewController::changeRemindButtonImage(bool on)
{
    const QString name = on ? QStringLiteral("消息提醒1") : QStringLiteral("消息提醒");
    const QPixmap resting = remindPixmap(name + QStringLiteral("（普通状态）"));
    m_remindButton->setImage(resting);
    m_remindButton->setOriginImage(resting);
    m_remindButton->setHighlightImage(remindPixmap(name + QStringLiteral("（点击状态）")));
    m_remindButton->setOriginAlternateImage(remindPixmap(name + QStringLiteral("（鼠标移入）")));
    m_isOpenNotice = on;
}

QMenu* GroupInputViewController::prepareNoticeMenu()
{
    if (!m_noticeMenu) {
        m_noticeMenu = new QMenu(QString::fromLatin1(kMenuTitle), this);
        m_noticeMenu->setObjectName(QStringLiteral("noticeMenu"));
        // The array order matters as well as the tag: prepareNoticeMenu finds the current item by
        // position, changeStatus reads the tag.
        const struct
        {
            const char* title;
            int tag;
        } items[] = {{kNoticeOnTitle, 0}, {kNoticeOffTitle, 1}};
        for (const auto& item : items) {
            QAction* action = m_noticeMenu->addAction(QString::fromUtf8(item.title));
            action->setCheckable(true);
            action->setData(item.tag);
            connect(action, &QAction::triggered, this, [this, action] { changeStatus(action); });
        }
    }
    const QList<QAction*> actions = m_noticeMenu->actions();
    // The checks are rebuilt from m_isOpenNotice at each opening, because a choice whose request
    // failed has left its check on the wrong item.
    for (QAction* action : actions)
        action->setChecked(false);
    m_preMenuItem = actions.value(m_isOpenNotice ? 0 : 1);
    m_preMenuItem->setChecked(true);
    return m_noticeMenu;
}

void GroupInputViewController::setNoticeSwich()
{
    prepareNoticeMenu()->popup(QCursor::pos());
}

void GroupInputViewController::changeStatus(QAction* item)
{
    if (!item || !m_chatGroup)
        return;
    // The tag runs opposite to the status: tag 0 sends "1", tag 1 sends "0".
    noticeSwich(m_chatGroup->Jid,
                item->data().toInt() == 0 ? QStringLiteral("1") : QStringLiteral("0"));
    if (m_preMenuItem && m_preMenuItem != item)
        m_preMenuItem->setChecked(false);
    // Qt toggles a checkable action before triggered arrives, so choosing the item already checked
    // has just unchecked it; this puts the check back.
    item->setChecked(true);
    m_preMenuItem = item;
}

void GroupInputViewController::noticeSwich(const QString& groupJid, const QString& status)
{
    // The group asked about, even if the pane shows another one when the answer comes.
    const AppGroupPtr group = m_chatGroup && m_chatGroup->Jid == groupJid ? m_chatGroup : nullptr;
    if (!group)
        return;
    const QString requestId = AppCenter::sharedInstance().getRequestID();
    const QString iq =
        URLCenter::sharedInstance().changeGroupNotificationWithStatus(status, group, requestId);
    // The pane may be gone when the answer comes, hence the QPointer; the group is held by its
    // shared pointer, so its flag and stored row are updated even then.
    QPointer<GroupInputViewController> self(this);
    const bool on = status == QLatin1String("1");
    XMPPManager::sharedInstance().sendIQRequest(
        iq, requestId, [self, group, on](const XmppRequestPtr&, bool ok) {
            // The rest runs on the main queue because it touches the button.
            DispatchQueue::main().async([self, group, on, ok] {
                if (!ok) {
                    TLOG_INFO(QStringLiteral("notice swich Failed!"));
                    return;
                }
                TLOG_INFO(QStringLiteral("notice swich success!"));
                group->isMsgNoticed = on;
                // The stored group is loaded afresh and written back with just the flag changed; a
                // group without a stored row is not inserted.
                if (const AppGroupPtr stored =
                        DBserver::sharedInstance().loadGroupInfo(group->Jid)) {
                    stored->isMsgNoticed = on;
                    DBserver::sharedInstance().insertGroup(stored);
                }
                if (self && self->m_chatGroup == group)
                    self->changeRemindButtonImage(on);
                NotificationCenter::defaultCenter().post(QString::fromLatin1(kTableRefreshRow));
            });
        });
}
