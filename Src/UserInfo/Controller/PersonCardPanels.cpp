#include "UserInfo/Controller/PersonCardPanels.h"

#include "Base/Model/AppPhoneUser.h"
#include "Base/Model/AppUser.h"
#include "Contact/Group/Controller/GroupInfoViewController.h"
#include "UserInfo/Controller/PersonInfoViewController.h"

#include <QtWidgets/QApplication>

void PersonCardPanels::install()
{
    static PersonCardPanels panels;
    ContactPanels::setShared(&panels);
}

QWidget* PersonCardPanels::personCard()
{
    if (!m_card) {
        // The pane hands the card back when it goes; the card lasts until the program ends.
        m_card = new PersonInfoViewController;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, m_card.data(),
                         &QObject::deleteLater);
    }
    return m_card;
}

PersonInfoViewController* PersonCardPanels::card() const
{
    return m_card;
}

void PersonCardPanels::refreshUserInfo(const QVariant& user)
{
    if (!m_card)
        return;
    if (const auto contact = user.value<AppPhoneUserPtr>())
        m_card->refreshUserInfo(NBUserBasePtr(contact));
    else
        // A record, or no one: the card then shows an empty header and no action.
        m_card->refreshUserInfo(user.value<AppUserPtr>());
}

QWidget* PersonCardPanels::makeGroupPage(QWidget* parent)
{
    return new GroupInfoViewController(parent);
}

void PersonCardPanels::refreshGroup(QWidget* page, const std::shared_ptr<AppGroup>& group)
{
    if (auto* groupPage = qobject_cast<GroupInfoViewController*>(page))
        groupPage->refresh(group);
}
