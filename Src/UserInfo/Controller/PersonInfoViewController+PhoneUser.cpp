// The person card for a phone-book contact and for a number alone.

#include "UserInfo/Controller/PersonInfoViewController.h"

#include "Base/Model/AppPhoneUser.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppBundle.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppImageView.h"
#include "Platform/Clock.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QTimer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

// Sorts a record by its dynamic type: an AppUser goes to the overload for registered people, a
// phone-book contact is handled here. A null pointer or a record of another type returns early and
// leaves the card as it was.
void PersonInfoViewController::refreshUserInfo(const std::shared_ptr<NBUserBase>& record)
{
    if (const auto user = std::dynamic_pointer_cast<AppUser>(record)) {
        refreshUserInfo(user);
        return;
    }
    const auto contact = std::dynamic_pointer_cast<AppPhoneUser>(record);
    if (!contact)
        return;
    // The typed null pointer selects the AppUser overload, which raises m_generation, stops the
    // waiting second pass and clears m_phoneUser. A contact assigned before this call would be
    // wiped by it.
    refreshUserInfo(std::shared_ptr<AppUser>());
    // The empty pass above ended the previous person; this one starts here.
    m_phoneUser = contact;
    displayPass(1);
    // Taken after the first pass, so that scheduleSecondPass measures the wait for the details
    // without the time spent drawing.
    m_intervalMs = Clock::uptimeMs();
    // A contact without a profileId gives an empty key, for which startDetails asks nothing; such
    // a card stays at its first pass.
    startDetails(contact->profileId);
}

// Shows a bare number: no record, no request and no second pass. The number is kept in
// m_userPhone, which inviteAction falls back on when there is no contact.
void PersonInfoViewController::loadPersonInfoUserWithPhone(const QString& phone, bool isAddress)
{
    // An answer still under way for the previous person carries the old generation, so
    // detailsFinished drops it instead of drawing over the number.
    ++m_generation;
    m_secondPassTimer->stop();
    m_secondPassAtMs = -1;
    m_userBase.reset();
    m_appUser.reset();
    m_phoneUser.reset();
    m_dataArray.clear();
    // The previous person's actions would act on the wrong person.
    hideAllButtons();
    m_userPhone = phone;
    // These parts stay hidden until displayPass shows them again for the next person.
    m_scrollView->hide();
    m_genderImage->hide();
    m_ageLabel->hide();
    m_nickNameLabel->setText(phone);
    QFont font = m_nickNameLabel->font();
    font.setPixelSize(13);
    m_nickNameLabel->setFont(font);
    m_personInfoType = isAddress ? ToInvite : NumberOnly;
}

// The phone-book branch of displayPass, run on both passes. The store is read anew each time, so
// the second pass shows what was saved in between. The relation decides the header, the
// memberships and the buttons.
void PersonInfoViewController::displayPhonePass()
{
    const AppPhoneUserPtr contact = m_phoneUser;
    m_appUser = contact->profileId.isEmpty()
                    ? nullptr
                    : DBserver::sharedInstance().loadUserInfo(contact->profileId);
    DBserver& store = DBserver::sharedInstance();
    switch (contact->relation) {
    case AppPhoneUser::Friend:
        changeUserView(m_appUser.get());
        m_dataArray = store.loadMemberInfoWithAccount(contact->profileId, 1);
        m_personInfoType = Friend;
        refreshPersonButtonInfoWith(contact);
        break;
    case AppPhoneUser::CanAdd:
    case AppPhoneUser::RequestPending:
        changeUserView(m_appUser.get());
        m_dataArray = store.loadMemberInfoWithAccount(contact->profileId, 2);
        m_personInfoType = Other;
        refreshPersonButtonInfoWith(contact);
        break;
    case AppPhoneUser::CanInvite:
    case AppPhoneUser::Invited:
        changePhoneUser(*contact);
        m_dataArray.clear();
        m_personInfoType = ToInvite;
        // displayPass has just shown the scroll area for every kind of person, so it has to be
        // hidden again here.
        m_scrollView->hide();
        refreshPersonButtonInfoWith(contact);
        break;
    default:
        // No relation: none of the actions applies, and the previous person's stay no longer.
        changePhoneUser(*contact);
        m_dataArray.clear();
        hideAllButtons();
        break;
    }
    // Comes last because the row count depends on m_dataArray and m_appUser as set above.
    reloadDetailTable();
}

// Fills the header from the contact itself. The phone number takes the place of the age, and its
// label moves left from x 122 to the hidden gender icon's x 100; changeUserView moves it back for
// a registered person.
void PersonInfoViewController::changePhoneUser(const AppPhoneUser& contact)
{
    QFont nameFont = m_nickNameLabel->font();
    nameFont.setPixelSize(18);
    m_nickNameLabel->setFont(nameFont);
    m_nickNameLabel->setText(contact.name);
    m_ageLabel->setText(contact.mobilePhone);
    m_ageLabel->move(m_genderImage->x(), m_ageLabel->y());
    m_genderImage->hide();
    m_userImageView->loadImage(contact.portrait, AppBundle::imageNamed(QStringLiteral("默认头像")),
                               1);
}

void PersonInfoViewController::refreshPersonButtonInfoWith(const AppPhoneUserPtr& contact)
{
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    // Identifiers are compared only when filled in; otherwise a contact without an account could
    // match a signed-in user whose field is empty too, and lose its buttons.
    if (!contact || (me && !contact->Jid.isEmpty() && contact->Jid == me->Jid) ||
        (me && !contact->profileId.isEmpty() && contact->profileId == me->profileId)) {
        hideAllButtons();
        return;
    }
    // Texts and enabled states are reset before the switch, since the previous contact may have
    // left a button disabled as pending or invited.
    placeButton(m_addFriendButton, 105);
    m_inviteButton->setText(QStringLiteral("邀请加入"));
    m_inviteButton->setEnabled(true);
    m_addFriendButton->setText(QStringLiteral("加为好友"));
    m_addFriendButton->setEnabled(true);
    // 发送短信 opens the one-to-one chat, so it only shows for a contact who has an account.
    const bool registered = !contact->profileId.isEmpty();
    // Collected first and then applied to all four buttons, so none stays visible from before. No
    // case sets both send and sms, or both add and invite: each pair shares one place on the card.
    bool send = false, sms = false, add = false, invite = false;
    switch (contact->relation) {
    case AppPhoneUser::Friend:
        send = true;
        break;
    case AppPhoneUser::CanAdd:
    case AppPhoneUser::NoRelation:
        sms = registered;
        add = registered;
        break;
    case AppPhoneUser::CanInvite:
        sms = registered;
        invite = true;
        break;
    case AppPhoneUser::RequestPending:
        sms = registered;
        add = registered;
        m_addFriendButton->setText(QStringLiteral("待确认"));
        m_addFriendButton->setEnabled(false);
        break;
    case AppPhoneUser::Invited:
        sms = registered;
        invite = true;
        m_inviteButton->setText(QStringLiteral("已邀请"));
        m_inviteButton->setEnabled(false);
        break;
    default:
        break;
    }
    m_sendMsgButton->setVisible(send);
    m_sendSMSButton->setVisible(sms);
    m_addFriendButton->setVisible(add);
    m_inviteButton->setVisible(invite);
}

void PersonInfoViewController::sendSMSAction()
{
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    QString jid;
    // The stored record comes first, with its own Jid or one built from its account; the contact's
    // profileId serves only when no record was loaded.
    if (m_appUser)
        jid = !m_appUser->Jid.isEmpty()
                  ? m_appUser->Jid
                  : AppCenter::sharedInstance().userJID(m_appUser->account, false);
    else if (m_phoneUser && !m_phoneUser->profileId.isEmpty())
        jid = AppCenter::sharedInstance().userJID(m_phoneUser->profileId, false);
    if (jid.isEmpty() || (me && jid == me->Jid))
        return;
    openConversation(jid);
    TLOG_INFO(QStringLiteral("发送短信"));
}

// The button changes before the request goes out, and no reply handler is passed, so this method
// does not turn it back.
void PersonInfoViewController::inviteAction()
{
    const QString number = m_phoneUser ? m_phoneUser->mobilePhone : m_userPhone;
    if (number.isEmpty())
        return;
    m_inviteButton->setText(QStringLiteral("已邀请"));
    m_inviteButton->setEnabled(false);
    XMPPManager::sharedInstance().inviteNoneNBUser(number);
    TLOG_INFO(QStringLiteral("邀请加入"));
    // The relation is written to the shared contact, so a later redraw from it shows the disabled
    // button again.
    if (m_phoneUser)
        m_phoneUser->relation = AppPhoneUser::Invited;
    postPhoneUserTitle();
}

// Tells observers that the contact's button state changed. Without a contact the notification
// still goes out, with an empty info map.
void PersonInfoViewController::postPhoneUserTitle()
{
    QVariantMap info;
    if (m_phoneUser)
        info.insert(QStringLiteral("phoneUserTitle"), QVariant::fromValue(m_phoneUser));
    NotificationCenter::defaultCenter().post(QStringLiteral("Notification_ChangePhoneUserBtnTitle"),
                                             {}, info);
}
