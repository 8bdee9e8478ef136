/*
 * Builds the column of settings rows with the quit button below, and runs the two requests the
 * pages share: switching the group's alerts and leaving the group. A click checks the network
 * first, then an IQ is built under a fresh request id and sent. The answer is moved to the main
 * queue before the page is touched. Everything works on m_myGroup, which fillCommon sets, and
 * callbacks carry the Jid of the group they were started for. The stored data and the page's group
 * change after the server has agreed, not when the click is made.
 */
#include "Contact/Group/Controller/SetViewBase.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XmppRequest.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/WindowHelpers.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Reachability.h"

#include <QtCore/QPointer>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

const QString SetViewBase::kOfflineText =
    QStringLiteral("您的Tessel处于离线状态，无法使用该功能，请检查网络后重新登陆");

SetViewBase::SetViewBase(Side side, QWidget* parent) : QWidget(parent), m_side(side)
{
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    // m_rows is nested above a stretch, so rows added later by a page stay at the top while the
    // quit button keeps to the bottom. It has to exist before addRadioPair runs, which appends to
    // it.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(30, 20, 30, 30);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(8);
    outer->addLayout(m_rows);
    outer->addStretch(1);
    m_quiteBtn = new QPushButton(this);
    m_quiteBtn->setObjectName(QStringLiteral("quiteBtn"));
    m_quiteBtn->setFixedSize(200, 34);
    m_quiteBtn->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: rgb(222, 78, 70); border: none; "
                       "border-radius: 4px; font-size: 14px; }"
                       "QPushButton:pressed { background: rgb(190, 60, 54); }"));
    outer->addWidget(m_quiteBtn, 0, Qt::AlignHCenter);

    m_noticeMartix = addRadioPair(QStringLiteral("消息提醒"), QStringLiteral("接收消息并提醒"),
                                  QStringLiteral("接收消息但不提醒"));
    m_noticeMartix->setObjectName(QStringLiteral("noticeMartix"));
    // idClicked comes from user clicks and not from setChecked, so setNoticed can move the
    // selection without sending another request.
    connect(m_noticeMartix, &QButtonGroup::idClicked, this,
            [this](int id) { selectedChanged(id); });
}

QButtonGroup* SetViewBase::addRadioPair(const QString& caption, const QString& first,
                                        const QString& second, QLabel** captionLabel,
                                        QRadioButton** firstButton, QRadioButton** secondButton)
{
    auto* title = new QLabel(caption, this);
    QFont bold = title->font();
    bold.setPixelSize(14);
    bold.setBold(true);
    title->setFont(bold);
    title->setStyleSheet(QStringLiteral("color: rgb(72, 72, 72);"));
    auto* matrix = new QButtonGroup(this);
    matrix->setExclusive(true);
    auto* row0 = new QRadioButton(first, this);
    auto* row1 = new QRadioButton(second, this);
    matrix->addButton(row0, 0);
    matrix->addButton(row1, 1);
    // The first caption gets no gap above it; a pair added to a column that already has items is
    // set off by 12 pixels.
    m_rows->addSpacing(m_rows->count() ? 12 : 0);
    m_rows->addWidget(title);
    m_rows->addWidget(row0);
    m_rows->addWidget(row1);
    if (captionLabel)
        *captionLabel = title;
    if (firstButton)
        *firstButton = row0;
    if (secondButton)
        *secondButton = row1;
    return matrix;
}

void SetViewBase::selectRow(QButtonGroup* matrix, int row)
{
    // An id the group of buttons doesn't hold gives null, and the selection stays as it was.
    if (QAbstractButton* button = matrix->button(row))
        button->setChecked(true);
}

// Empty when nobody is signed in. A stored Jid loses its resource, so "a@b/c" gives "a@b"; without
// one the address is made from the account.
QString SetViewBase::ownBareJid()
{
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    if (!me)
        return {};
    return me->Jid.isEmpty() ? AppCenter::sharedInstance().userJID(me->account, false)
                             : me->Jid.section(QLatin1Char('/'), 0, 0);
}

// Looks the user up by account; the first match decides. An affiliation other than "owner" or
// "admin" counts as Member, and a user who isn't listed gets None.
SetViewBase::Role SetViewBase::roleIn(const QString& groupJid)
{
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    // Without this check an empty account would match a listed member whose account is empty too.
    if (!me || me->account.isEmpty())
        return Role::None;
    const std::optional<QList<AppUserPtr>> members =
        NBCacheManager::sharedInstance().getGroupMembers(groupJid);
    // When the cache gives no list at all, it is read as an empty one and the role ends up as
    // None.
    for (const AppUserPtr& member : members.value_or(QList<AppUserPtr>())) {
        if (!member || member->account != me->account)
            continue;
        if (member->affiliation == QLatin1String("owner"))
            return Role::Owner;
        if (member->affiliation == QLatin1String("admin"))
            return Role::Admin;
        return Role::Member;
    }
    return Role::None;
}

bool SetViewBase::isSoleMember(const QString& groupJid)
{
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    const std::optional<QList<AppUserPtr>> members =
        NBCacheManager::sharedInstance().getGroupMembers(groupJid);
    // An absent list yields false, so a group whose members aren't known is not taken for a group
    // of one, which would allow a dismissal.
    return me && members && members->size() == 1 && members->first() &&
           members->first()->account == me->account;
}

void SetViewBase::fillCommon(const AppGroupPtr& group)
{
    m_myGroup = group;
    // Shown again on each fill, because a page may have hidden the button for the group it showed
    // before.
    m_quiteBtn->show();
    setNoticed();
}

void SetViewBase::setNoticed()
{
    // Reads the flag kept in the group, not the radio buttons. That makes it the way to undo a
    // click that had no effect on the server.
    if (m_myGroup)
        selectRow(m_noticeMartix, m_myGroup->isMsgNoticed ? 0 : 1);
}

void SetViewBase::alert(const QString& text)
{
    WindowHelpers::showAlertViewAndMessageText(text, window());
}

bool SetViewBase::checkReachable()
{
    if (Reachability::sharedInstance().isReachable())
        return true;
    alert(kOfflineText);
    return false;
}

void SetViewBase::selectedChanged(int tag)
{
    if (!m_myGroup)
        return;
    if (!checkReachable()) {
        // The switch shows what is in effect, not what could not be sent.
        setNoticed();
        return;
    }
    noticeSwich(m_myGroup->Jid, tag == 0 ? QStringLiteral("1") : QStringLiteral("0"));
}

void SetViewBase::noticeSwich(const QString& groupJid, const QString& status)
{
    // The IQ is built from m_myGroup, so the Jid passed in must name that same group or nothing is
    // sent.
    if (!m_myGroup || m_myGroup->Jid != groupJid)
        return;
    // The same id goes into the IQ and to sendIQRequest; keep the two equal.
    const QString id = AppCenter::sharedInstance().getRequestID();
    const QString iq =
        URLCenter::sharedInstance().changeGroupNotificationWithStatus(status, m_myGroup, id);
    // "1" becomes 1 and "0" becomes 0; text that is no number also becomes 0, which means alerts
    // off.
    const int value = status.toInt();
    // The page can be destroyed while the request is under way; the QPointer then reads null and
    // the answer is dropped.
    QPointer<SetViewBase> self(this);
    XMPPManager::sharedInstance().sendIQRequest(
        iq, id, [self, groupJid, value](const XmppRequestPtr&, bool ok) {
            // A time-out completes on the pool's timer thread.
            DispatchQueue::main().async([self, groupJid, value, ok] {
                // Checked on the main queue, just before use: by then the page may be gone or may
                // show another group, whose switch this answer must not move.
                if (!self || !self->m_myGroup || self->m_myGroup->Jid != groupJid)
                    return;
                if (!ok) {
                    // The click has already moved the radio button, while isMsgNoticed still holds
                    // the old value, so this puts the old row back.
                    self->setNoticed();
                    self->alert(QStringLiteral("修改声音失败"));
                    return;
                }
                self->m_myGroup->isMsgNoticed = value != 0;
                DBserver& store = DBserver::sharedInstance();
                // The stored group is loaded and written back with just the alert flag altered, so
                // its other fields keep what the store has. A group that isn't stored is not
                // added.
                if (const AppGroupPtr stored = store.loadGroupInfo(groupJid)) {
                    stored->isMsgNoticed = value != 0;
                    store.insertGroup(stored);
                }
                NotificationCenter::defaultCenter().post(
                    QStringLiteral("Notification_tableRefreshRow"));
            });
        });
}

QString SetViewBase::leaveFailureText() const
{
    return m_isDiscussGroup ? QStringLiteral("退出讨论组失败") : QStringLiteral("退出群失败");
}

// The question is answered later through a callback, so the conditions are tested twice: group and
// network before asking, then page, group and right to dismiss once the user has agreed.
void SetViewBase::confirmLeaving(const QString& question, bool dismiss)
{
    if (!m_myGroup || !checkReachable())
        return;
    const QString groupJid = m_myGroup->Jid;
    QPointer<SetViewBase> self(this);
    WindowHelpers::showAlertViewAndMessageTextAndForAboveWindowReturnBlcok(
        question, window(), [self, groupJid, dismiss](int answer) {
            // Agreement counts just for the group that was asked about. If the page has moved to
            // another one meanwhile, nothing is sent.
            if (!self || answer != WindowHelpers::kAlertFirstButtonReturn || !self->m_myGroup ||
                self->m_myGroup->Jid != groupJid)
                return;
            // Decided again from the members the server last listed: a dismissal needs the
            // owner, or a discussion group of the user alone.
            if (dismiss) {
                const bool allowed = roleIn(groupJid) == Role::Owner ||
                                     (self->m_isDiscussGroup && isSoleMember(groupJid));
                if (!allowed) {
                    self->alert(self->leaveFailureText());
                    return;
                }
                self->deleteRoom(self->m_myGroup);
            } else {
                self->quiteRoomUser(ownBareJid());
            }
        });
}

void SetViewBase::quiteRoomUser(const QString& memberJid)
{
    if (!m_myGroup)
        return;
    const QString id = AppCenter::sharedInstance().getRequestID();
    sendLeave(URLCenter::sharedInstance().deleteGroupMember(memberJid, m_myGroup, id), id, false);
}

void SetViewBase::deleteRoom(const AppGroupPtr& group)
{
    if (!group)
        return;
    const QString id = AppCenter::sharedInstance().getRequestID();
    sendLeave(URLCenter::sharedInstance().deleteGroupWithGroupJID(group->Jid, id), id, true);
}

// The Jid is taken from m_myGroup at sending and kept by the callback, so the answer is settled
// for that group even if the page shows another one by then.
void SetViewBase::sendLeave(const QString& iq, const QString& requestId, bool dismissed)
{
    const QString groupJid = m_myGroup->Jid;
    QPointer<SetViewBase> self(this);
    XMPPManager::sharedInstance().sendIQRequest(
        iq, requestId, [self, groupJid, dismissed](const XmppRequestPtr&, bool ok) {
            // Alerts and window closing belong on the main thread, and the answer may arrive on
            // another one.
            DispatchQueue::main().async([self, groupJid, dismissed, ok] {
                if (!self)
                    return;
                if (!ok) {
                    TLOG_INFO(
                        QStringLiteral("[SetViewBase] %1 %2 failed")
                            .arg(dismissed ? QStringLiteral("destroy") : QStringLiteral("quit"),
                                 groupJid));
                    // leaveFailureText is virtual, so a page can word the failure in its own way.
                    self->alert(self->leaveFailureText());
                    return;
                }
                self->leaveSucceeded(groupJid, dismissed);
            });
        });
}

void SetViewBase::leaveSucceeded(const QString& groupJid, bool dismissed)
{
    TLOG_INFO(QStringLiteral("[SetViewBase] left %1 (%2)")
                  .arg(groupJid, dismissed ? QStringLiteral("destroy") : QStringLiteral("quit")));
    // Whichever way the group went, its page does not stay on a group that is gone.
    if (m_side == Side::Chat) {
        // Held by a QPointer because deleteGroupIno runs before the close when the user quit;
        // should the window be gone by then, the close is skipped.
        QPointer<QWidget> holder = window();
        // The order depends on how the group was left: after a dismissal the window closes before
        // the local group data is removed, after quitting it closes afterwards. No member of the
        // page is used past this point, as closing may end its life.
        if (dismissed && holder)
            holder->close();
        AppCenter::sharedInstance().deleteGroupIno(groupJid, true);
        if (!dismissed && holder)
            holder->close();
        return;
    }
    // The removal is called before the notice is posted, so observers of "DeleteGroup" run after
    // it.
    AppCenter::sharedInstance().deleteGroupIno(groupJid, true);
    NotificationCenter::defaultCenter().post(QStringLiteral("DeleteGroup"));
}
