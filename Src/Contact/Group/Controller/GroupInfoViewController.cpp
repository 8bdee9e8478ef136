/*
 * Adds a bottom bar with a message and a share button to the shared page, and fills the page from
 * one group. refresh is the way in both for callers and, through showGroup, for member changes
 * noticed by the base class. Sharing runs from shareAction to the recipient picker, from its
 * callback to handleShareGroup, and from there to the chat model, whose reply is handled on the
 * main queue. The group record and the member list read in refresh are what the later actions work
 * on.
 */
#include "Contact/Group/Controller/GroupInfoViewController.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/NBRichTextMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Views/AppBaseChangeImageView.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppView.h"
#include "Base/Views/NSButton+Extension.h"
#include "Base/Views/WindowHelpers.h"
#include "Base/Views/WindowOpeners.h"
#include "Contact/Group/Controller/MemberViewController.h"
#include "Frame/MainSideButton.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Message/Main/ViewModel/NBChatMsgViewModel.h"
#include "Message/groupChat/Controller/GroupQRCodeViewController.h"
#include "Platform/DispatchQueue.h"
#include "Platform/NotificationCenter.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

GroupInfoViewController::GroupInfoViewController(QWidget* parent)
    : GroupInfoPage(Side::Contacts, parent)
{
    setObjectName(QStringLiteral("GroupInfoViewController"));
    m_clickBackView = new AppView(this);
    m_clickBackView->setObjectName(QStringLiteral("clickBackView"));
    m_clickBackView->setBackgroundColor(QColor(236, 236, 236));
    m_clickBackView->setCanDrag(false);
    m_sendMsgBtn = new QPushButton(QStringLiteral("发送消息"), m_clickBackView);
    m_sendMsgBtn->setObjectName(QStringLiteral("sendMsgBtn"));
    m_shareBtn = new QPushButton(QStringLiteral("分享群名片"), m_clickBackView);
    m_shareBtn->setObjectName(QStringLiteral("shareBtn"));
    for (QPushButton* button : {m_sendMsgBtn, m_shareBtn}) {
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        NSButtonExtension::setButtonTitleColor(button, QColor(34, 118, 220));
    }
    // Stays hidden until the base class decides the QR visibility in refresh and reports it
    // through setShareVisible.
    m_shareBtn->hide();
    connect(m_sendMsgBtn, &QPushButton::clicked, this, [this] { sendMessage(); });
    connect(m_shareBtn, &QPushButton::clicked, this, [this] { shareAction(); });
    // Keeps the tab pages clear of the strip at the bottom that resizeEvent gives to the bar.
    setBottomMargin(kBottomBarHeight);
}

GroupInfoViewController::~GroupInfoViewController() = default;

void GroupInfoViewController::resizeEvent(QResizeEvent* event)
{
    GroupInfoPage::resizeEvent(event);
    m_clickBackView->setGeometry(0, height() - kBottomBarHeight, width(), kBottomBarHeight);
    // The buttons sit evenly around the middle with a gap of 60 pixels: at a width of 600 the
    // first spans 150 to 270 and the second 330 to 450.
    const int centre = width() / 2;
    m_sendMsgBtn->setGeometry(centre - 150, 10, 120, 30);
    m_shareBtn->setGeometry(centre + 30, 10, 120, 30);
}

// Shows the group from scratch, starting on the members tab. A null group leaves the page
// unchanged. m_group has to be set before the calls that follow it, because the base class methods
// read it and not the parameter.
void GroupInfoViewController::refresh(const std::shared_ptr<AppGroup>& group)
{
    if (!group)
        return;
    clickButton(MembersTab);
    // The rename and avatar buttons are hidden unless the role found below allows them.
    m_group = group;
    updateGroupNameAndChangeGroupNameButtonFrame();
    // The list is read once and used for both the role and the grid, so the two cannot disagree if
    // the cache changes in between.
    m_groupMembers = cachedMembers();
    // Runs before the grid gets its members, so the grid already has its owner and admin flags
    // when it is filled.
    judgementIsOwner(m_groupMembers);
    handToMemberGrid(m_groupMembers);
    isShowGroupQRCodeVCWithGroup(m_group);
    groupQRCodeViewController()->setAppGroup(m_group);
    loadAvatar();
}

void GroupInfoViewController::groupGone()
{
    // Only hides the page: m_group is kept, and refresh does not show the page again by itself.
    hide();
}

void GroupInfoViewController::setShareVisible(bool shown)
{
    // Sharing needs the recipient picker; without it the button would do nothing.
    m_shareBtn->setVisible(shown && WindowOpeners::hasRecipientPicker());
}

// Sends no message itself. It posts a notification with this page as the sender and asks the
// session manager to move the group's conversation to the top.
void GroupInfoViewController::sendMessage()
{
    if (!m_group)
        return;
    NotificationCenter::defaultCenter().post(QStringLiteral("DidMessageSend"),
                                             QVariant::fromValue<QObject*>(this),
                                             {{QStringLiteral("row"), 0}});
    NBSessionMgr::defaultMgr().temporarySetToTop(m_group->Jid);
}

void GroupInfoViewController::shareAction()
{
    if (!m_group)
        return;
    NotificationCenter::defaultCenter().post(
        QStringLiteral("Notification_addBuildGroupGroupGrayView"));
    // The picker may answer after this page has been destroyed, so the callback checks a guarded
    // pointer.
    QPointer<GroupInfoViewController> self(this);
    WindowOpeners::openRecipientPicker(0, window(),
                                       [self](const QList<std::shared_ptr<AppUser>>& chosen) {
                                           if (self)
                                               self->handleShareGroup(chosen);
                                       });
}

void GroupInfoViewController::handleShareGroup(const QList<std::shared_ptr<AppUser>>& recipients)
{
    // An empty choice, a null first entry or a page without a group ends the share without any
    // message to the user.
    if (recipients.isEmpty() || !recipients.first() || !m_group)
        return;
    const std::shared_ptr<AppUser> recipient = recipients.first();
    const std::shared_ptr<AppUser> me = AppCenter::sharedInstance().appUser();
    // Accounts are compared only when the user's own is known; a match shows an alert and nothing
    // is forwarded.
    if (me && !me->account.isEmpty() && recipient->account == me->account) {
        WindowHelpers::showAlertViewAndMessageText(QStringLiteral("不能分享给自己"), window());
        return;
    }
    // Only a group takes a group message; every other peer is a person.
    const QString type = recipient->infoType == AppUser::InfoGroup ? QStringLiteral("groupchat")
                                                                   : QStringLiteral("chat");
    const AppMessagePtr message = AppMessage::sendingMsgWithContentType(5, recipient->Jid, type);
    // The cast gives null for a message of another type, so the group's JID, name and portrait are
    // filled in only on a rich text message.
    if (auto card = std::dynamic_pointer_cast<NBRichTextMsg>(message)) {
        card->roomJid = m_group->Jid;
        card->titleStr = m_group->gName;
        card->imageUrlStr = m_group->gPortrait;
    }
    if (!m_chatMsgModel)
        m_chatMsgModel = std::make_shared<NBChatMsgViewModel>(recipient);
    QPointer<GroupInfoViewController> self(this);
    const QString to = recipient->Jid;
    m_chatMsgModel->forwardMsg(message, [self, to](bool ok, const std::shared_ptr<void>&) {
        // The reply touches widgets, which Qt allows only on the main thread, so it is passed to
        // the main queue. The page is checked there, at the moment of use, because it may vanish
        // while the call is queued.
        DispatchQueue::main().async([self, to, ok] {
            if (!self)
                return;
            if (!ok) {
                WindowHelpers::showAlertViewAndMessageText(QStringLiteral("网络异常，分享失败"),
                                                           self->window());
                return;
            }
            // Reached only on success: the recipient's conversation moves to the top before the
            // notification goes out. A failure has already shown its alert and returned.
            NBSessionMgr::defaultMgr().temporarySetToTop(to);
            NotificationCenter::defaultCenter().post(QStringLiteral("DidMessageSend"),
                                                     QVariant::fromValue<QObject*>(self.data()),
                                                     {{QStringLiteral("row"), 0}});
        });
    });
}
