/*
 * Shows a group card with avatar, name and QR code, and one button that either opens the
 * conversation or asks to join. setupGroupCard draws what the card already knows, then
 * requestDetails asks the server for the current name and avatar. Replies come through callbacks
 * that hop to the main queue before touching widgets, and they hold the window by QPointer because
 * it may be gone by then. m_generation drops detail replies meant for an earlier card, and
 * m_btnCreatGroupPressed allows one join at a time.
 */
#include "Message/groupChat/Controller/GroupInfoWindowController.h"

#include "Base/Model/AppError.h"
#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XmppRequest.h"
#include "Base/Tools/Requests/ReplyReaders.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/WindowHelpers.h"
#include "Base/Views/WindowPlacement.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Message/Main/View/BundleImageCache.h"
#include "Message/Main/View/cell/MsgCell/GroupCardWindows.h"
#include "Message/Main/View/cell/MsgCell/MsgGroupCardCell.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Signal.h"
#include "Platform/XMLElement.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace {

QPointer<GroupInfoWindowController> shared;

const QString kDefaultAvatar = QStringLiteral("默认部门群头像");
const QString kJoinTitle = QStringLiteral("申请加入");
const QString kOpenTitle = QStringLiteral("发送消息");
const QString kJoinFailed = QStringLiteral("申请加入失败，请稍后重试。");

constexpr int kWidth = 320;
constexpr int kHeight = 500;

class CardWindows : public GroupCardWindows
{
public:
    void showGroupCard(const AppGroupPtr& group) override
    {
        // Fills the card before the window is shown, so the former group does not flash up.
        GroupInfoWindowController& window = GroupInfoWindowController::shareInsdtance(group);
        if (!window.isVisible())
            WindowPlacement::centerOn(&window);
        window.show();
        window.raise();
        window.activateWindow();
    }
};

QString ownBareJid()
{
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    if (!me)
        return {};
    // Drops the resource from a full JID: "a@b/pc" becomes "a@b". A user without a stored JID gets
    // one built from the account.
    return me->Jid.isEmpty() ? AppCenter::sharedInstance().userJID(me->account, false)
                             : me->Jid.section(QLatin1Char('/'), 0, 0);
}

} // namespace

GroupInfoWindowController& GroupInfoWindowController::shareInsdtance(const AppGroupPtr& group)
{
    if (!shared) {
        shared = new GroupInfoWindowController;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, shared.data(),
                         &QObject::deleteLater);
    }
    // Runs on each call, not just the first: asking for the instance always switches the card to
    // the given group.
    shared->setupGroupCard(group);
    return *shared;
}

void GroupInfoWindowController::install()
{
    // Static because its address is handed out and has to stay valid after install returns.
    static CardWindows windows;
    GroupCardWindows::setShared(&windows);
}

// Two codes have a text of their own and three share the general one. Any other code shows the
// server's text, or the general one if there is none.
QString GroupInfoWindowController::joinFailureText(const AppError& error)
{
    if (error.code == QLatin1String("0020512"))
        return QStringLiteral("该群人数已达上限，无法申请加入。");
    if (error.code == QLatin1String("0020510"))
        return QStringLiteral("您已经在该群里，无法再申请加入。");
    if (error.code == QLatin1String("0020503") || error.code == QLatin1String("0020504") ||
        error.code == QLatin1String("0020505"))
        return kJoinFailed;
    return AppCenter::convertNull(error.errorString) ? kJoinFailed : error.errorString;
}

GroupInfoWindowController::GroupInfoWindowController() : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("GroupInfoWindowController"));
    // No title shown, and neither minimise nor zoom.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);

    m_groupHeadImage = new AppImageView(this);
    // Centred by hand in the fixed width: (320 - 70) / 2 puts the left edge at 125.
    m_groupHeadImage->setGeometry((kWidth - 70) / 2, 20, 70, 70);
    m_groupHeadImage->setCornerRadius(5, 0);
    m_groupNameText = new QLabel(this);
    m_groupNameText->setGeometry(20, 100, kWidth - 40, 24);
    m_groupNameText->setAlignment(Qt::AlignCenter);
    QFont nameFont = m_groupNameText->font();
    nameFont.setPixelSize(16);
    m_groupNameText->setFont(nameFont);
    m_groupNumberText = new QLabel(this);
    m_groupNumberText->setGeometry(20, 126, kWidth - 40, 18);
    m_groupNumberText->setAlignment(Qt::AlignCenter);
    m_groupQRCodeImage = new QLabel(this);
    m_groupQRCodeImage->setGeometry((kWidth - kQRCodeSize) / 2, 150, kQRCodeSize, kQRCodeSize);
    m_groupQRCodeImage->setAlignment(Qt::AlignCenter);
    m_joinGroupButton = new QPushButton(kJoinTitle, this);
    m_joinGroupButton->setObjectName(QStringLiteral("joinGroupButton"));
    m_joinGroupButton->setGeometry((kWidth - 200) / 2, kHeight - 62, 200, 36);
    m_joinGroupButton->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: rgb(34, 118, 220); border: none; "
                       "border-radius: 4px; font-size: 14px; }"
                       "QPushButton:pressed { background: rgb(24, 96, 186); }"
                       "QPushButton:disabled { background: rgb(170, 190, 215); }"));
    connect(m_joinGroupButton, &QPushButton::clicked, this, [this] { joinGroupButtonDown(); });
}

void GroupInfoWindowController::setupGroupCard(const AppGroupPtr& group)
{
    // Raised before the new request goes out, so that replies still under way for the former card
    // no longer match.
    ++m_generation;
    // A null group becomes an empty one, so the other methods can use m_groupUser without a null
    // test.
    m_groupUser = group ? group : std::make_shared<AppGroup>();
    showAvatarAndName();
    const QImage code = WindowHelpers::getQRCodeWithInfo(
        QStringLiteral("TSGroup%1").arg(m_groupUser->Jid), kQRCodeSize);
    m_groupQRCodeImage->setPixmap(QPixmap::fromImage(code));
    decideMembership();
    requestDetails();
}

void GroupInfoWindowController::showAvatarAndName()
{
    const QImage placeholder = BundleImageCache::image(kDefaultAvatar);
    if (AppCenter::convertNull(m_groupUser->gPortrait)) {
        // Clears the tag and address that the former card's picture left behind before the
        // placeholder goes in.
        m_groupHeadImage->setTag(0);
        m_groupHeadImage->setImageUrl(QString());
        m_groupHeadImage->setImage(placeholder);
    } else {
        // A fresh tag per load: a late picture of the last card never lands on this one.
        m_groupHeadImage->loadImage(m_groupUser->gPortrait, placeholder,
                                    AppCenter::sharedInstance().getMsgID());
    }
    m_groupNameText->setText(AppCenter::convertNull(m_groupUser->gName) ? QString()
                                                                        : m_groupUser->gName);
    // Not drawn on the window; what window lists name it by.
    setWindowTitle(m_groupNameText->text());
}

void GroupInfoWindowController::decideMembership()
{
    // The store holds only the groups the server last listed for the user.
    const bool valid = MsgGroupCardCell::isPlatformGroup(m_groupUser->Jid);
    // The store is not asked for a JID that is no platform group; such a card gets the join title
    // on a disabled button.
    m_isMember = valid && DBserver::sharedInstance().loadGroupInfo(m_groupUser->Jid) != nullptr;
    m_joinGroupButton->setText(m_isMember ? kOpenTitle : kJoinTitle);
    m_joinGroupButton->setEnabled(valid);
}

void GroupInfoWindowController::requestDetails()
{
    if (!MsgGroupCardCell::isPlatformGroup(m_groupUser->Jid))
        return;
    const QString id = AppCenter::sharedInstance().getRequestID();
    const QString iq = URLCenter::sharedInstance().getGroupConfig(m_groupUser, id);
    QPointer<GroupInfoWindowController> self(this);
    // Copied now, to be compared with m_generation when the reply comes.
    const quint64 generation = m_generation;
    XMPPManager::sharedInstance().sendIQRequest(
        iq, id, [self, generation](const XmppRequestPtr& request, bool ok) {
            if (!ok || !request)
                return;
            const XMLElementPtr payload = ReplyReaders::payload(request->myIQ);
            if (!payload)
                return;
            // A missing element reads as an empty string, which the tests below treat as no news.
            const auto text = [&payload](const char* name) {
                const XMLElementPtr child = payload->elementForName(QString::fromLatin1(name));
                return child ? child->stringValue() : QString();
            };
            const QString subject = text("subject");
            const QString avatar = text("avatar");
            // The strings are taken out of the reply first, so only plain values cross to the main
            // queue.
            DispatchQueue::main().async([self, generation, subject, avatar] {
                // A request sent at generation 4 is dropped if another card was opened meanwhile
                // and the count is now 5.
                if (!self || self->m_generation != generation)
                    return;
                // The card may be older than the group's latest name and avatar.
                bool changed = false;
                if (!AppCenter::convertNull(subject) && subject != self->m_groupUser->gName) {
                    // Writes into the group object the card was opened with, so other holders of
                    // that object see the new name too.
                    self->m_groupUser->gName = subject;
                    changed = true;
                }
                if (!AppCenter::convertNull(avatar) && avatar != self->m_groupUser->gPortrait) {
                    self->m_groupUser->gPortrait = avatar;
                    changed = true;
                }
                // Redrawn only on a real change, which spares a second load of the same picture.
                if (changed)
                    self->showAvatarAndName();
            });
        });
}

void GroupInfoWindowController::joinGroupButtonDown()
{
    // Decided again at the press: the user may have joined or left meanwhile.
    decideMembership();
    if (m_isMember)
        openConversation();
    else
        joinGroup();
}

void GroupInfoWindowController::joinGroup()
{
    // The flag stays set from the press until the join has failed or joinSucceeded has finished,
    // so repeated clicks send no second request.
    if (m_btnCreatGroupPressed || !MsgGroupCardCell::isPlatformGroup(m_groupUser->Jid))
        return;
    m_btnCreatGroupPressed = true;
    const QString id = AppCenter::sharedInstance().getRequestID();
    // Joining is sent as an invitation whose only member is the user.
    const QString items = URLCenter::groupMemberItems({ownBareJid()});
    const QString iq = URLCenter::sharedInstance().inviteGroupMembers(items, m_groupUser, id);
    // Copied because the window may show another group by the time the reply arrives.
    const QString groupJid = m_groupUser->Jid;
    QPointer<GroupInfoWindowController> self(this);
    XMPPManager::sharedInstance().sendIQRequest(
        iq, id, [self, groupJid](const XmppRequestPtr& request, bool ok) {
            // A time-out completes on the pool's timer thread.
            const AppError error =
                ok ? AppError() : AppCenter::parseErrorCode(request ? request->myIQ : nullptr);
            DispatchQueue::main().async([self, groupJid, ok, error] {
                if (!self)
                    return;
                if (ok) {
                    // Still one join under way until the groups are pulled again.
                    TLOG_DEBUG(QStringLiteral("拉人进讨论组  request success !"));
                    self->joinSucceeded(groupJid);
                    return;
                }
                // Released on failure so that the user can try again.
                self->m_btnCreatGroupPressed = false;
                WindowHelpers::showAlertViewAndMessageText(joinFailureText(error), self);
                TLOG_DEBUG(QStringLiteral("拉人进讨论组  request faild !"));
            });
        });
}

// Pulls the user's groups again after an accepted join and reads the result from the store: group
// listed means joined, group absent after a good pull means waiting for approval.
void GroupInfoWindowController::joinSucceeded(const QString& groupJid)
{
    QPointer<GroupInfoWindowController> self(this);
    XMPPManager::sharedInstance().getMyGroupsInfoWithHintAndBlock(
        [self, groupJid](const XmppRequestPtr&, bool pulled) {
            DispatchQueue::main().async([self, groupJid, pulled] {
                if (!self)
                    return;
                const bool stored = DBserver::sharedInstance().loadGroupInfo(groupJid) != nullptr;
                // A group that takes members only on approval accepts the request but does not
                // list the user yet.
                const bool pending = pulled && !stored;
                WindowHelpers::showAlertViewAndMessageText(
                    pending ? QStringLiteral("已提交申请，请等待群主或管理员审核。")
                            : QStringLiteral("加入成功"),
                    self);
                // Both announcements go out in the pending case as well, after the pull has
                // finished.
                XMPPManager::sharedInstance().updateCacheSingal().sendNext(
                    QStringLiteral("刷新群组、讨论组table"));
                NotificationCenter::defaultCenter().post(QStringLiteral("tableRefresh"));
                self->m_btnCreatGroupPressed = false;
                // If the card has moved on to another group, its button already belongs to that
                // one and is left alone.
                if (self->m_groupUser->Jid == groupJid)
                    self->decideMembership();
            });
        });
}

void GroupInfoWindowController::openConversation()
{
    // Taken before the window closes and used for the session list afterwards.
    const QString jid = m_groupUser->Jid;
    close();
    // Moved to the top first, so that the row the list opens is the group's.
    const quint64 row = NBSessionMgr::defaultMgr().temporarySetToTop(jid);
    // The row returned by the move travels with the notification, so the two calls cannot be
    // swapped.
    NotificationCenter::defaultCenter().post(QStringLiteral("DidMessageSend"), {},
                                             {{QStringLiteral("row"), qint64(row)}});
}

void GroupInfoWindowController::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // A plain QWidget does not close on Escape by itself. Closing only hides the window, and
        // the shared instance is used again for the next card.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
