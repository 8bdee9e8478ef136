/*
 * Fills the shared settings page for a member who can only mute or leave the group. The
 * constructor adds a name row on the contacts side and ties the quit button to quiteRoom;
 * setMyGroup then fits the button to the group's type. A rename notice leads to refresh, which
 * loads the group from the store and passes it through setMyGroup again. Quitting goes to the
 * base's confirmLeaving, which asks the user and sends the request.
 */
#include "Contact/Group/Controller/SetViewContrller.h"

#include "Base/Model/AppGroup.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Frame/NotificationObservers.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

SetViewContrller::SetViewContrller(QWidget* parent) : SetViewContrller(Side::Contacts, parent) {}

SetViewContrller::SetViewContrller(Side side, QWidget* parent)
    : SetViewBase(side, parent), m_observers(std::make_unique<NotificationObservers>(this))
{
    setObjectName(side == Side::Contacts ? QStringLiteral("SetInfoID")
                                         : QStringLiteral("GroupSetting"));
    if (side == Side::Contacts) {
        auto* caption = new QLabel(QStringLiteral("群名称"), this);
        QFont bold = caption->font();
        bold.setPixelSize(14);
        bold.setBold(true);
        caption->setFont(bold);
        caption->setStyleSheet(QStringLiteral("color: rgb(72, 72, 72);"));
        m_groupNameTextField = new QLineEdit(this);
        m_groupNameTextField->setObjectName(QStringLiteral("groupNameTextField"));
        // Renamed from the page's rename button, never typed here.
        m_groupNameTextField->setReadOnly(true);
        m_groupNameTextField->setFrame(false);
        // The base constructor has already put the alert rows into the column, so the name goes in
        // at fixed positions 0 to 2 to stand above them.
        rows()->insertWidget(0, caption);
        rows()->insertWidget(1, m_groupNameTextField);
        rows()->insertSpacing(2, 12);
        // The notice's content isn't looked at: any rename makes the page read its own group
        // again.
        m_observers->observe(QStringLiteral("changeGroupName"),
                             [this](const Notification&) { refresh(); });
    }
    connect(quiteBtn(), &QPushButton::clicked, this, [this] { quiteRoom(); });
}

SetViewContrller::~SetViewContrller()
{
    // The observer's callback captures this, so it must be gone before the page is.
    m_observers->removeAll();
}

void SetViewContrller::setMyGroup(const AppGroupPtr& group)
{
    if (!group)
        return;
    // Has to come before the type is looked at: it shows the quit button, which would undo the
    // hiding for a department.
    fillCommon(group);
    if (group->type == AppGroup::Custom) {
        m_isDiscussGroup = false;
        quiteBtn()->setText(QStringLiteral("退出该群"));
    } else if (group->type == AppGroup::Discussion) {
        m_isDiscussGroup = true;
        quiteBtn()->setText(QStringLiteral("退出讨论组"));
    } else if (group->type == AppGroup::Department) {
        // A department group can't be left from here, so it gets no quit button.
        quiteBtn()->hide();
    }
    if (m_groupNameTextField)
        m_groupNameTextField->setText(group->gName);
}

void SetViewContrller::quiteRoom()
{
    if (!m_myGroup)
        return;
    const QString question = m_isDiscussGroup
                                 ? QStringLiteral("退出讨论组: %1").arg(m_myGroup->gName)
                                 : QStringLiteral("确定要退出该群吗？");
    // The last member of a discussion group dismisses it; the members the server last listed
    // decide, not a member count that may be old.
    confirmLeaving(question, m_isDiscussGroup && isSoleMember(m_myGroup->Jid));
}

void SetViewContrller::refresh()
{
    if (!m_myGroup)
        return;
    const AppGroupPtr stored = DBserver::sharedInstance().loadGroupInfo(m_myGroup->Jid);
    // A group missing from the store leaves the page as it is instead of emptying it.
    if (!stored)
        return;
    setMyGroup(stored);
}

QString SetViewContrller::leaveFailureText() const
{
    if (side() == Side::Chat)
        return QStringLiteral("退出房间失败");
    return SetViewBase::leaveFailureText();
}
