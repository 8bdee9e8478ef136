// The group page's members panel: the members sorted by presence, their role menu and the
// owner's and administrators' changes to the membership.

#include "Message/groupChat/GroupChatViewController.h"

#include "Base/Model/AppError.h"
#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/ProfileWindows.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"
#include "Base/Views/WindowHelpers.h"
#include "Contact/Group/Controller/MemberViewController.h"
#include "Contact/Group/GroupMemberTableView.h"
#include "Frame/NotificationObservers.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Message/groupChat/GroupMemberCell.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Reachability.h"

#include <QtWidgets/QMenu>

namespace {

const QString kOfflineAlert =
    QStringLiteral("您的Tessel处于离线状态，无法使用该功能，请检查网络后重新登陆");

} // namespace

std::shared_ptr<AppUser> GroupChatViewController::signedInUser() const
{
    return AppCenter::sharedInstance().appUser();
}

// An empty account matches nobody, so with no user signed in no member counts as the user's own.
bool GroupChatViewController::isOwnAccount(const std::shared_ptr<AppUser>& member) const
{
    const AppUserPtr me = signedInUser();
    return member && me && !me->account.isEmpty() && member->account == me->account;
}

// Loads the group record and member list that sortArrayForOnline then orders. A group missing from
// the cache leaves m_myGroup as it was. An empty eTag also starts a fetch, whose answer updates
// the panel later, so callers first work with whatever list is at hand.
void GroupChatViewController::setupGroupMember()
{
    if (!m_chatGroup || m_chatGroup->Jid.isEmpty())
        return;
    const QString jid = m_chatGroup->Jid;
    NBCacheManager& cache = NBCacheManager::sharedInstance();
    if (const AppGroupPtr cached = cache.appGroup(jid))
        m_myGroup = cached;
    // The cached list, else the stored one: a group synchronised since the start is listed.
    m_groupMember = cache.getGroupMembers(jid).value_or(QList<AppUserPtr>());
    if (m_myGroup && m_myGroup->eTag.isEmpty()) {
        QPointer<GroupChatViewController> self(this);
        XMPPManager::sharedInstance().getGroupMember(
            m_myGroup, [self, jid](const XmppRequestPtr&, bool) {
                DispatchQueue::main().async([self, jid] {
                    // The page may have moved to another group while the request ran; its answer
                    // must not overwrite that group's members.
                    if (!self || !self->m_chatGroup || self->m_chatGroup->Jid != jid)
                        return;
                    // The members fetched for a group seen for the first time are drawn now.
                    self->m_groupMember = NBCacheManager::sharedInstance().groupMember(jid);
                    // Sorted before the reload, because rows are looked up by their index in
                    // m_sortArray.
                    self->sortArrayForOnline();
                    if (self->m_memberHeadLabel)
                        self->m_memberHeadLabel->setText(
                            QStringLiteral("成员(%1)").arg(self->m_groupMember.size()));
                    self->m_memberTableView->reloadData();
                });
            });
    }
}

// Besides ordering the list, this derives the user's own role from his entry in it, which
// didRightMouseRow uses to build the menu. It has to run after each change of m_groupMember, or
// rows and menu would work from the old list.
void GroupChatViewController::sortArrayForOnline()
{
    // The grid's order, which also keeps the last order made for the same list.
    m_sortArray = MemberViewController::sortArrayForOnline(m_groupMember);
    const AppUserPtr me = signedInUser();
    if (!me || me->account.isEmpty())
        return;
    for (const AppUserPtr& member : std::as_const(m_groupMember)) {
        if (member && member->account == me->account) {
            m_isOwner = member->affiliation == QLatin1String("owner");
            // Administrators matter only in groups of type 2, and m_isAdmin is read only in that
            // branch of the menu.
            if (m_myGroup && m_myGroup->type == 2)
                m_isAdmin = member->affiliation == QLatin1String("admin");
        }
    }
}

// Both cache signals carry a group JID, so one handler serves them and ignores changes to groups
// other than the open one. It holds a QPointer because a signal may arrive after the page is gone.
void GroupChatViewController::followMemberChanges()
{
    QPointer<GroupChatViewController> self(this);
    const auto follow = [self](const QString& groupJid) {
        if (self && self->m_chatGroup && self->m_chatGroup->Jid == groupJid)
            self->reRefreshTable();
    };
    NBCacheManager& cache = NBCacheManager::sharedInstance();
    m_memberChanged = cache.groupMemberSingal().subscribeOnMain(follow);
    m_memberRemoved = cache.deleteMemberSingal().subscribeOnMain(follow);
    // The group was dissolved or the user taken out of it: its conversation closes.
    m_observers->observe(
        QStringLiteral("Notification_DeleteSession"), [this](const Notification& n) {
            // Only a visible page asks for the empty view; a hidden one must not close the
            // conversation that is being shown instead.
            if (m_chatGroup && !m_chatGroup->Jid.isEmpty() &&
                n.object.toString() == m_chatGroup->Jid && isVisible())
                NotificationCenter::defaultCenter().post(QStringLiteral("emptySessionItem"));
        });
}

void GroupChatViewController::reRefreshTable()
{
    // Taken before the rebuild, which replaces m_sortArray. With 5 members before and after and 5
    // rows in the table, cells are refilled in place; going from 5 to 6 reloads the table.
    const qsizetype before = m_sortArray.size();
    setupGroupMember();
    sortArrayForOnline();
    if (m_memberHeadLabel)
        m_memberHeadLabel->setText(QStringLiteral("成员(%1)").arg(m_groupMember.size()));
    // The same number of members (a role or presence changed): the rows in sight are filled
    // again in place instead of made anew.
    if (m_sortArray.size() == before && m_memberTableView->numberOfRows() == before) {
        // A first row of 3 and a count of 4 cover rows 3 to 6. The second bound in the loop keeps
        // the index inside m_sortArray.
        const auto [first, count] = m_memberTableView->rowsWithViews();
        for (int row = first; row < first + count && row < m_sortArray.size(); ++row) {
            if (auto* cell = qobject_cast<GroupMemberCell*>(m_memberTableView->viewAtRow(row)))
                cell->showGroupMember(m_sortArray.at(row), m_myGroup ? m_myGroup->type : 0);
        }
        return;
    }
    m_memberTableView->reloadData();
}

void GroupChatViewController::showGroupMember()
{
    m_memberPanelOpen = true;
    m_tableBaseView->show();
    layoutPage();
}

void GroupChatViewController::hideGroupMember()
{
    m_memberPanelOpen = false;
    m_tableBaseView->hide();
    layoutPage();
}

void GroupChatViewController::doubleClick(int row)
{
    if (row < 0 || row >= m_sortArray.size())
        return;
    const AppUserPtr member = m_sortArray.at(row);
    // The user has no conversation with himself: a double click on his own row only moves the
    // selection to row 0.
    if (isOwnAccount(member)) {
        m_memberTableView->selectRowIndexes(IndexSet{0}, false);
        return;
    }
    // The position returned for the member's session is passed on as "row", stored as a quint64,
    // so a receiver has to read it back with that type. sendMsg posts the same notification.
    const quint64 top = NBSessionMgr::defaultMgr().temporarySetToTop(member->Jid);
    NotificationCenter::defaultCenter().post(
        QStringLiteral("DidMessageSend"), {},
        {{QStringLiteral("MsgType"), QStringLiteral("chatMsg")},
         {QStringLiteral("row"), QVariant::fromValue(top)}});
}

// The range is checked at each use, since the list can shrink between the right click and the
// chosen action. Callers take null as nothing to do.
std::shared_ptr<AppUser> GroupChatViewController::rightTarget() const
{
    if (m_rightRow < 0 || m_rightRow >= m_sortArray.size())
        return nullptr;
    return m_sortArray.at(m_rightRow);
}

// Rebuilds the shared menu for the row clicked, from the target's role and the user's own. The
// menu only offers actions; changeAdmin and deleteUser check the rights again when one is chosen.
void GroupChatViewController::didRightMouseRow(qint64 row)
{
    // QMenu::clear deletes the actions the menu itself owns, such as the separators, so the
    // reusable ones in m_menuItemsArray need another owner.
    m_myMenu->clear();
    // The actions are reused from click to click, so a state disabled for the previous row has to
    // be undone.
    m_menuItemsArray[SendMsg]->setEnabled(true);
    m_menuItemsArray[RemoveMember]->setEnabled(true);
    // Set before rightTarget, which reads it, and kept for the action picked later.
    m_rightRow = row;
    const AppUserPtr target = rightTarget();
    // A click outside the rows installs the emptied menu, so the entries of the previous target do
    // not appear.
    if (!target) {
        m_memberTableView->setMenu(m_myMenu);
        return;
    }
    const AppUserPtr me = signedInUser();
    // Takes menu item indexes in display order; a negative one stands for a separator.
    const auto add = [this](std::initializer_list<int> items) {
        for (int item : items) {
            if (item < 0)
                m_myMenu->addSeparator();
            else
                m_myMenu->addAction(m_menuItemsArray[item]);
        }
    };
    if (m_myGroup && m_myGroup->type == 2) {
        int admins = 0;
        // Each comparison adds 1 or 0, which gives the number of administrators. SetAdmin is
        // greyed out when it equals kMaxAdmins.
        for (const AppUserPtr& m : std::as_const(m_sortArray))
            admins += m && m->affiliation == QLatin1String("admin");
        m_menuItemsArray[SetAdmin]->setEnabled(admins != kMaxAdmins);
        const bool own = me && target->profileId == me->profileId;
        const QString& role = target->affiliation;
        // Tested ahead of the role branches, so an owner or administrator clicking his own row
        // gets only his data and no way to remove or demote himself.
        if (own) {
            add({MemberData});
        } else if (m_isOwner) {
            if (role == QLatin1String("admin"))
                add({SendMsg, MemberData, CancelAdmin, -1, RemoveMember});
            else if (role == QLatin1String("member"))
                add({SendMsg, MemberData, SetAdmin, -1, RemoveMember});
        } else if (m_isAdmin) {
            // An administrator may remove plain members only: a right click on the owner or on
            // another administrator leaves RemoveMember out, the same limit that deleteUser
            // applies.
            if (role == QLatin1String("member"))
                add({SendMsg, MemberData, -1, RemoveMember});
            else
                add({SendMsg, MemberData});
        } else {
            add({SendMsg, MemberData});
        }
    } else {
        // In the other group types the same three entries are listed for everyone and greyed out
        // where they do not apply. The test for the own row comes second, so it also overrides
        // what an owner was just granted.
        m_menuItemsArray[RemoveMember]->setEnabled(m_isOwner);
        if (isOwnAccount(target)) {
            m_menuItemsArray[SendMsg]->setEnabled(false);
            m_menuItemsArray[RemoveMember]->setEnabled(false);
        }
        add({SendMsg, MemberData, -1, RemoveMember});
    }
    m_memberTableView->setMenu(m_myMenu);
}

void GroupChatViewController::sendMsg()
{
    const AppUserPtr target = rightTarget();
    // The entry is greyed out or left out for the user's own row, and this check holds even if the
    // row now points at him.
    if (!target || isOwnAccount(target))
        return;
    const quint64 top = NBSessionMgr::defaultMgr().temporarySetToTop(target->Jid);
    NotificationCenter::defaultCenter().post(
        QStringLiteral("DidMessageSend"), {},
        {{QStringLiteral("MsgType"), QStringLiteral("chatMsg")},
         {QStringLiteral("row"), QVariant::fromValue(top)}});
}

void GroupChatViewController::memberData()
{
    ProfileWindows* windows = ProfileWindows::shared();
    const AppUserPtr target = rightTarget();
    if (!windows || !target)
        return;
    if (isOwnAccount(target))
        windows->loadMineInfoUser(target->account);
    else
        windows->loadPersonInfoUser(target->account);
}

void GroupChatViewController::setAdmin()
{
    changeAdmin(true);
}

void GroupChatViewController::cancelAdmin()
{
    changeAdmin(false);
}

// Appoints or dismisses the right-clicked member in steps: confirmation, a fresh check of the
// user's role, the server request, then the local store and cache. Nothing local changes before
// the server accepts, so a refusal needs no undoing.
void GroupChatViewController::changeAdmin(bool make)
{
    const AppUserPtr target = rightTarget();
    if (!target || !m_myGroup)
        return;
    if (!Reachability::sharedInstance().isReachable()) {
        WindowHelpers::showAlertViewAndMessageText(kOfflineAlert, window());
        return;
    }
    QPointer<GroupChatViewController> self(this);
    // Group and target are captured now, because m_myGroup and m_rightRow can change while the
    // alert or the request is pending.
    const AppGroupPtr group = m_myGroup;
    WindowHelpers::showAlertViewAndMessageTextAndForAboveWindowReturnBlcok(
        QStringLiteral("您确定要更改成员的管理员身份吗？"), window(),
        [self, target, group, make](int answer) {
            if (!self || answer != WindowHelpers::kAlertFirstButtonReturn)
                return;
            // Only the owner appoints; his role is read again as it stands now.
            if (self->currentRoleInGroup() != QLatin1String("owner")) {
                WindowHelpers::showAlertViewAndMessageText(QStringLiteral("网络不给力,请重试！"),
                                                           self->window());
                return;
            }
            const QStringList one{target->Jid};
            // The first list names those to appoint, the second those to dismiss. Making "a" an
            // administrator sends {a} and {}, dismissing him sends {} and {a}.
            XMPPManager::sharedInstance().setCustomGroup(
                group->Jid, make ? one : QStringList(), make ? QStringList() : one,
                [self, target, group, make](bool ok, const AppError& error) {
                    if (!self)
                        return;
                    if (ok) {
                        // The role changes once the server took it, in the store first.
                        auto changed = std::make_shared<AppUser>(*target);
                        // Written to the copy, since the target object is shared with the page's
                        // member lists and must keep its old role until the store has the new one.
                        changed->affiliation =
                            make ? QStringLiteral("admin") : QStringLiteral("member");
                        self->updateGroupMemberDataBase({changed});
                        // This page and the group's member grids rebuild from it.
                        NBCacheManager::sharedInstance().deleteMemberSingal().sendNext(group->Jid);
                        return;
                    }
                    // The cache is reloaded first because setupGroupMember takes its list from
                    // there. The server's own text is shown, with a general one when it is empty.
                    NBCacheManager::sharedInstance().reloadGroupMembers(group->Jid);
                    self->setupGroupMember();
                    self->sortArrayForOnline();
                    WindowHelpers::showAlertViewAndMessageText(
                        error.errorString.isEmpty() ? QStringLiteral("网络不给力,请重试！")
                                                    : error.errorString,
                        self->window());
                });
        });
}

void GroupChatViewController::removeMember()
{
    const AppUserPtr target = rightTarget();
    if (!target)
        return;
    // deleteUser judges an administrator's rights by the group's type, so the stored record
    // replaces the one in hand; without a stored record the old one stays.
    if (const AppGroupPtr fresh = DBserver::sharedInstance().loadGroupInfo(m_chatGroup->Jid))
        m_myGroup = fresh;
    if (!Reachability::sharedInstance().isReachable()) {
        WindowHelpers::showAlertViewAndMessageText(kOfflineAlert, window());
        return;
    }
    deleteUser(target->Jid);
}

// Read from the member list at the moment of asking instead of from m_isOwner or m_isAdmin, which
// date from the last sort. An unknown user or one missing from the list yields an empty role,
// which passes no permission check.
QString GroupChatViewController::currentRoleInGroup() const
{
    const AppUserPtr me = signedInUser();
    if (!m_chatGroup || !me || me->account.isEmpty())
        return {};
    const auto members = NBCacheManager::sharedInstance().getGroupMembers(m_chatGroup->Jid);
    for (const AppUserPtr& member : members.value_or(QList<AppUserPtr>())) {
        if (member && member->account == me->account)
            return member->affiliation;
    }
    return {};
}

// Removes a member by request to the server. The local lists are not touched here: they change
// only after the server agrees and the groups have been asked for again.
void GroupChatViewController::deleteUser(const QString& memberJid)
{
    if (!m_myGroup)
        return;
    // Who may remove whom, from the latest record of both.
    const QString role = currentRoleInGroup();
    // Stays empty when the member is not in the list, and is then treated like a plain member's
    // role.
    QString theirs;
    for (const AppUserPtr& member : NBCacheManager::sharedInstance()
                                        .getGroupMembers(m_myGroup->Jid)
                                        .value_or(QList<AppUserPtr>())) {
        if (member && member->Jid == memberJid)
            theirs = member->affiliation;
    }
    // The owner can never be removed. An owner may remove anyone else; an administrator may remove
    // a plain member, but only in a group of type 2 and not another administrator.
    const bool allowed = theirs != QLatin1String("owner") &&
                         (role == QLatin1String("owner") ||
                          (role == QLatin1String("admin") && m_myGroup->type == 2 &&
                           theirs != QLatin1String("admin")));
    if (!allowed) {
        WindowHelpers::showAlertViewAndMessageText(QStringLiteral("删除成员失败"), window());
        return;
    }
    // The same id goes into the request text and to sendIQRequest, as XMPP pairs an answer with
    // its request by id.
    const QString id = AppCenter::sharedInstance().getRequestID();
    const QString iq = URLCenter::sharedInstance().deleteGroupMember(memberJid, m_myGroup, id);
    QPointer<GroupChatViewController> self(this);
    // Copied because the page may show another group by the time the answer comes.
    const QString groupJid = m_myGroup->Jid;
    XMPPManager::sharedInstance().sendIQRequest(
        iq, id, [self, memberJid, groupJid](const XmppRequestPtr&, bool ok) {
            // A refusal is only logged; the member stays in the list.
            if (!ok) {
                TLOG_ERROR(
                    QStringLiteral("delete User  %1  in group request faild !").arg(memberJid));
                return;
            }
            TLOG_INFO(QStringLiteral("delete User  %1  in group request success !").arg(memberJid));
            // Member lists asked before the removal must not bring the member back.
            NBCacheManager::sharedInstance().noteMemberChange(groupJid);
            XMPPManager::sharedInstance().getMyGroupsInfoWithHintAndBlock(
                [self, groupJid](const XmppRequestPtr&, bool) {
                    // Widgets may be touched only on the main thread. The cache reload and
                    // "tableRefresh" run even if the page is gone, since other views can depend on
                    // them; only the panel refresh needs the page with the same group open. The
                    // result of the group request is not looked at.
                    DispatchQueue::main().async([self, groupJid] {
                        NBCacheManager::sharedInstance().reloadGroupMembers(groupJid);
                        if (self && self->m_myGroup && self->m_myGroup->Jid == groupJid)
                            self->reRefreshTable();
                        NotificationCenter::defaultCenter().post(QStringLiteral("tableRefresh"));
                    });
                });
        });
}

// The store is written before the cache reload, so that members read back from it carry the
// change. Without a group in hand only the store is updated.
void GroupChatViewController::updateGroupMemberDataBase(
    const QList<std::shared_ptr<AppUser>>& members)
{
    DBserver::sharedInstance().insertGroupMemberUseTransaction(members);
    if (m_myGroup)
        NBCacheManager::sharedInstance().reloadGroupMembers(m_myGroup->Jid);
}
