/*
 * Shows either a person card or a group page in one pane; showing one hides the other first.
 * setType prepares the two panels, and until then the handlers find null pointers and do nothing.
 * Group clicks come in through didClickGroup, while member picks, deletions and sign-out arrive as
 * notifications. The card is borrowed from ContactPanels and the group page is made for this pane,
 * which is why the destructor treats them differently.
 */
#include "Frame/Controller/ContactInfoViewController.h"

#include "Contact/ContactPanels.h"
#include "Frame/NotificationObservers.h"

ContactInfoViewController::ContactInfoViewController(QWidget* parent)
    : AppView(parent), m_observers(std::make_unique<NotificationObservers>(this))
{
    setObjectName(QStringLiteral("ContactInfoVC"));
    setBackgroundColor(QColor(Qt::white));
    setCanDrag(true);
    m_observers->observe(QStringLiteral("didOrgMember"),
                         [this](const Notification& note) { didSelectedMember(note.userInfo); });
    m_observers->observe(QStringLiteral("DeleteGroup"),
                         [this](const Notification&) { hideGroupInfoWhenDelete(); });
    m_observers->observe(QStringLiteral("DeleteFriend"),
                         [this](const Notification&) { hidePersonInfoWhenDelete(); });
    // The next account starts with the pane empty, as the first one did.
    m_observers->observe(QStringLiteral("logOutMessage"), [this](const Notification&) {
        hideGroupInfoWhenDelete();
        hidePersonInfoWhenDelete();
    });
}

ContactInfoViewController::~ContactInfoViewController()
{
    // Observers go first, so no notification reaches a handler while the pane is being taken
    // apart.
    m_observers->removeAll();
    // The person card belongs to the panels that lent it: it leaves the pane instead of going
    // with it.
    if (m_personInfo && m_personInfo->parentWidget() == this) {
        m_personInfo->hide();
        m_personInfo->setParent(nullptr);
    }
}

void ContactInfoViewController::setType(int type)
{
    // Type 1 is only recorded and prepares no panel; a member notification uses the card that type
    // 0 brought in.
    m_type = type;
    if (type == 0)
        setOrgView();
    else if (type == 2)
        setGroupView();
}

void ContactInfoViewController::setOrgView()
{
    ContactPanels* panels = ContactPanels::shared();
    // A card already held is kept, so a repeated call changes nothing; if it was deleted elsewhere
    // the QPointer is null and the next call fetches it again.
    if (!panels || m_personInfo)
        return;
    m_personInfo = panels->personCard();
    if (!m_personInfo)
        return;
    m_personInfo->hide();
    m_personInfo->setParent(this);
    m_personInfo->setGeometry(rect());
}

void ContactInfoViewController::setGroupView()
{
    ContactPanels* panels = ContactPanels::shared();
    if (!panels || m_groupInfo)
        return;
    m_groupInfo = panels->makeGroupPage(this);
    if (!m_groupInfo)
        return;
    m_groupInfo->hide();
    m_groupInfo->setGeometry(rect());
}

void ContactInfoViewController::didClickGroup(const std::shared_ptr<AppGroup>& group)
{
    if (m_personInfo)
        m_personInfo->hide();
    // Without a group page the pane stays blank, since the card is already hidden by now.
    if (!m_groupInfo)
        return;
    m_groupInfo->show();
    if (ContactPanels* panels = ContactPanels::shared())
        panels->refreshGroup(m_groupInfo, group);
}

void ContactInfoViewController::didSelectedMember(const QVariantMap& userInfo)
{
    if (m_groupInfo)
        m_groupInfo->hide();
    if (!m_personInfo)
        return;
    m_personInfo->show();
    if (ContactPanels* panels = ContactPanels::shared())
        panels->refreshUserInfo(userInfo.value(QStringLiteral("user")));
}

void ContactInfoViewController::hideGroupInfoWhenDelete()
{
    if (m_groupInfo)
        m_groupInfo->hide();
}

void ContactInfoViewController::hidePersonInfoWhenDelete()
{
    if (m_personInfo)
        m_personInfo->hide();
}

void ContactInfoViewController::resizeEvent(QResizeEvent* event)
{
    AppView::resizeEvent(event);
    // Once the card has another parent, its size is no longer set from here.
    if (m_personInfo && m_personInfo->parentWidget() == this)
        m_personInfo->setGeometry(rect());
    if (m_groupInfo)
        m_groupInfo->setGeometry(rect());
}
