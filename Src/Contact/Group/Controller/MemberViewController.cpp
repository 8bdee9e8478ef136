/*
 * Shows a group's members as a grid of tiles and runs its modes for removing members, handing over
 * the group and choosing admins. Members flow from the cache through `refreshFromCache` and
 * `refreshRemberListView` into the sorted `m_data`, which the grid reads back through its data
 * source methods. An action button sets `m_mode`, and both the tiles' marks and the button bar are
 * then derived from it. Clicks on tiles collect picks in `m_picked` and `m_transforArray`, which
 * `finishAction` hands on for confirmation. A refresh drops the picks, so code that waits for an
 * answer must keep its own copy.
 */
#include "Contact/Group/Controller/MemberViewController.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/ProfileWindows.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/NSButton+Extension.h"
#include "Base/Views/WindowHelpers.h"
#include "Base/Views/WindowOpeners.h"
#include "Contact/Group/View/MemberGridViewItem.h"
#include "Frame/NotificationObservers.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/Reachability.h"

#include <QtCore/QTimer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <algorithm>
#include <array>

namespace {

const QString kMemberOfflineAlert =
    QStringLiteral("您的Tessel处于离线状态，无法使用该功能，请检查网络后重新登陆");
constexpr int kMemberBarHeight = 40;
constexpr int kMemberButtonWidth = 64;
constexpr int kMemberButtonHeight = 24;

// The button starts hidden because `showBrowseButtons` and `showModeButtons` decide which ones
// appear; the parent owns it.
QPushButton* memberBarButton(QWidget* parent, const QString& title, const QString& name,
                             const QColor& colour)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->resize(kMemberButtonWidth, kMemberButtonHeight);
    NSButtonExtension::setButtonTitleColor(button, colour);
    button->hide();
    return button;
}

// The last order sortArrayForOnline made, per thread.
struct MemberOrderMemo
{
    QList<std::shared_ptr<AppUser>> members;
    // The presence count the order was made under; the same list sorted under another count has to
    // be sorted again.
    quint64 generation = 0;
    QList<std::shared_ptr<AppUser>> order;
};
// One memo per thread needs no lock. It keeps the last list and its members alive until the next
// sort on that thread.
thread_local MemberOrderMemo memberOrderMemo;

} // namespace

MemberViewController::MemberViewController(QWidget* parent)
    : MemberViewController(Side::Contacts, parent)
{}

// The side chooses the object name and, in `observe`, which of the two admin notifications is
// heard; a page posts the one its twin listens for.
MemberViewController::MemberViewController(Side side, QWidget* parent)
    : QWidget(parent), m_side(side)
{
    setObjectName(side == Side::Contacts ? QStringLiteral("memberViewID")
                                         : QStringLiteral("GroupMemberInfo"));
    m_defaultLayout = TileGridItemLayout::defaultLayout();
    m_hoverLayout = TileGridItemLayout::defaultLayout();
    m_selectionLayout = TileGridItemLayout::defaultLayout();
    // The widgets and the timer must exist before `observe` connects the handlers that use them.
    build();
    observe();
}

MemberViewController::~MemberViewController()
{
    m_deleteMemberSubscription.dispose();
    delete m_observers;
    // The grid is a child widget and outlives this destructor's body, being deleted by the QWidget
    // base after the members here are gone. Neither it nor its tiles may call back into the page
    // by then.
    m_gridView->setDataSource(nullptr);
    for (TileGridItemBase* item : m_gridView->visibleAllItems()) {
        if (auto* tile = qobject_cast<TileGridItem*>(item))
            tile->setDelegate(nullptr);
    }
}

void MemberViewController::build()
{
    // A plain child widget does not paint its palette's window colour unless this is set.
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    setPalette(colours);

    m_numberTextField = new QLabel(this);
    m_numberTextField->setObjectName(QStringLiteral("numberTextField"));
    QPalette text = m_numberTextField->palette();
    text.setColor(QPalette::WindowText, QColor(72, 72, 72));
    m_numberTextField->setPalette(text);
    m_numberTextField->setText(QStringLiteral("人数: 0"));

    const QColor blue(34, 118, 220);
    m_addBtn = memberBarButton(this, QStringLiteral("添加"), QStringLiteral("addBtn"), blue);
    m_deleteBtn = memberBarButton(this, QStringLiteral("删除"), QStringLiteral("deleteBtn"),
                                  QColor(255, 34, 54));
    m_finishBtn = memberBarButton(this, QStringLiteral("完成"), QStringLiteral("finishBtn"), blue);
    m_cancleBtn = memberBarButton(this, QStringLiteral("取消"), QStringLiteral("cancleBtn"), blue);
    m_inviteBtn = memberBarButton(this, QStringLiteral("邀请"), QStringLiteral("inviteBtn"), blue);
    m_transferBtn =
        memberBarButton(this, QStringLiteral("转让群主"), QStringLiteral("transferBtn"), blue);
    m_setAdminBth =
        memberBarButton(this, QStringLiteral("设置管理员"), QStringLiteral("setAdminBth"), blue);
    m_transferBtn->resize(80, kMemberButtonHeight);
    m_setAdminBth->resize(90, kMemberButtonHeight);
    connect(m_addBtn, &QPushButton::clicked, this, [this] { addAction(); });
    connect(m_inviteBtn, &QPushButton::clicked, this, [this] { inviteAction(); });
    connect(m_deleteBtn, &QPushButton::clicked, this, [this] { deleteAction(); });
    connect(m_transferBtn, &QPushButton::clicked, this, [this] { transferAction(); });
    connect(m_setAdminBth, &QPushButton::clicked, this, [this] { setAdminAction(); });
    connect(m_finishBtn, &QPushButton::clicked, this, [this] { finishAction(); });
    connect(m_cancleBtn, &QPushButton::clicked, this, [this] { cancleAction(); });

    m_gridView = new TileGrid(this);
    m_gridView->setObjectName(QStringLiteral("gridView"));
    m_gridView->setFrameShape(QFrame::NoFrame);
    m_gridView->setItemSize(QSizeF(80, 80));
    // The grid shows white, as its page does.
    m_gridView->setBackgroundColor(Qt::white);
    m_gridView->setScrollElasticity(true);
    // The grid's own selection stays off because picks are kept by JID in `m_picked`, which
    // survives tiles being reused.
    m_gridView->setAllowsSelection(false);
    m_gridView->setDataSource(this);

    // This timer ends the pause that `notRefresh` begins, so a pause cannot last when no reload
    // follows it.
    m_notRefreshTimer = new QTimer(this);
    m_notRefreshTimer->setSingleShot(true);
    m_notRefreshTimer->setInterval(500);
    connect(m_notRefreshTimer, &QTimer::timeout, this, [this] { m_isNotRefresh = false; });
    resize(560, 400);
}

void MemberViewController::observe()
{
    m_observers = new NotificationObservers(this);
    m_observers->observe(QStringLiteral("NotReloadTable"),
                         [this](const Notification&) { notRefresh(); });
    m_observers->observe(QStringLiteral("ReloadGroupTable"), [this](const Notification&) {
        // An explicit reload ends the pause first; otherwise the refresh below would drop the
        // picks and leave the old members on screen.
        m_isNotRefresh = false;
        refreshFromCache();
    });
    // Each twin hears the other's admin change; its own it applies itself.
    const QString heard = m_side == Side::Contacts
                              ? QStringLiteral("groupChatSetAdmin_Notification")
                              : QStringLiteral("groupSetInfoAdmim_Notification");
    // The notification reaches pages of other groups too, hence the JID test. The pause is not
    // lifted here, so during one the new roles wait for a later refresh.
    m_observers->observe(heard, [this](const Notification& note) {
        if (m_myGroup &&
            note.userInfo.value(QStringLiteral("groupJid")).toString() == m_myGroup->Jid)
            refreshFromCache();
    });
    QPointer<MemberViewController> self(this);
    m_deleteMemberSubscription =
        NBCacheManager::sharedInstance().deleteMemberSingal().subscribeOnMain(
            [self](const QString& groupJid) {
                if (!self || !self->m_myGroup || self->m_myGroup->Jid != groupJid)
                    return;
                // Its own removal has refreshed it already.
                if (self->m_ownDeleteEchoes > 0) {
                    // A count, not a flag: `deleteUser` adds one for each event it sends, so two
                    // removals confirmed before either event arrives leave 2, and each event takes
                    // one off.
                    --self->m_ownDeleteEchoes;
                    return;
                }
                // A removal made elsewhere overrides the pause, so that the removed member's tile
                // does not linger.
                self->m_isNotRefresh = false;
                self->refreshFromCache();
            });
}

// Reads the cached list again without asking the server. A group with no cached list is treated as
// having no members.
void MemberViewController::refreshFromCache()
{
    if (!m_myGroup)
        return;
    refreshRemberListView(NBCacheManager::sharedInstance()
                              .getGroupMembers(m_myGroup->Jid)
                              .value_or(QList<std::shared_ptr<AppUser>>()));
}

void MemberViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_numberTextField->setGeometry(14, 10, 120, 20);
    m_gridView->setGeometry(0, kMemberBarHeight, width(), qMax(0, height() - kMemberBarHeight));
    layoutButtons();
}

void MemberViewController::layoutButtons()
{
    // (40 - 24) / 2 puts the buttons 8 pixels from the top of the bar.
    const int y = (kMemberBarHeight - kMemberButtonHeight) / 2;
    const int right = width();
    // Delete stands at the right edge; add beside it, or in its place when it stands alone.
    m_deleteBtn->move(right - 14 - kMemberButtonWidth, y);
    // At a width of 560, a constraint of 85 puts add at x = 411, left of delete at 482; a
    // constraint of 14 puts it at 482 itself. Add must be moved before the transfer and admin
    // buttons, whose places are counted from its x: 411 - 8 - 80 = 323, then 323 - 8 - 90 = 225.
    m_addBtn->move(right - m_rightConstraint - kMemberButtonWidth, y);
    m_inviteBtn->move(right - 14 - kMemberButtonWidth, y);
    m_cancleBtn->move(right - 14 - kMemberButtonWidth, y);
    m_finishBtn->move(right - 85 - kMemberButtonWidth, y);
    m_transferBtn->move(m_addBtn->x() - 8 - m_transferBtn->width(), y);
    m_setAdminBth->move(m_transferBtn->x() - 8 - m_setAdminBth->width(), y);
}

// Orders the owner first, then admins, then online and offline members, each of the last three in
// the order given. Owner and admins keep their places whatever their presence, and null entries
// are dropped. For example, offline M, admin A, online N and owner O come out as O, A, N, M.
QList<std::shared_ptr<AppUser>>
MemberViewController::sortArrayForOnline(const QList<std::shared_ptr<AppUser>>& members)
{
    NBCacheManager& cache = NBCacheManager::sharedInstance();
    // A pushed change reaches the members panel and the grid with the same cached list: the
    // second sorts nothing again while no presence changed. The list kept here holds its data,
    // so an equal data pointer is that very list, unchanged. Read before the snapshot below.
    const quint64 generation = cache.presenceGeneration();
    MemberOrderMemo& memo = memberOrderMemo;
    // An empty list is left out of the comparison, since its data pointer need not tell one list
    // from another.
    if (!members.isEmpty() && memo.generation == generation &&
        memo.members.constData() == members.constData() && memo.members.size() == members.size())
        return memo.order;
    QList<std::shared_ptr<AppUser>> roles, online, offline;
    online.reserve(members.size());
    offline.reserve(members.size());
    // One look at the presences for the whole list, not one locked look-up per member.
    const QHash<QString, QString> presences = cache.presenceDic();
    // Most members share a few presence texts: the last few read are kept with their answers.
    std::array<std::pair<QString, bool>, 8> seen;
    size_t seenCount = 0;
    const auto isOnline = [&](const QString& presence) {
        // A member without an entry in the presence map gets an empty text here and counts as
        // offline.
        if (presence.isEmpty())
            return false;
        // `seenCount` keeps growing past the array's size while the slot wraps round: the ninth
        // text goes to slot 8 % 8 = 0 and replaces the first. The search is therefore capped at
        // the 8 slots.
        const size_t kept = std::min(seenCount, seen.size());
        for (size_t i = 0; i < kept; ++i) {
            if (seen[i].first == presence)
                return seen[i].second;
        }
        const bool online = AppCenter::isOnlinePresence(presence);
        seen[seenCount++ % seen.size()] = {presence, online};
        return online;
    };
    for (const std::shared_ptr<AppUser>& member : members) {
        if (!member)
            continue;
        if (member->affiliation == QLatin1String("owner"))
            roles.prepend(member);
        else if (member->affiliation == QLatin1String("admin"))
            roles.append(member);
        else if (isOnline(presences.value(member->Jid)))
            online.append(member);
        else
            offline.append(member);
    }
    roles.reserve(roles.size() + online.size() + offline.size());
    roles.append(std::move(online));
    roles.append(std::move(offline));
    memo.members = members;
    // The number read before the snapshot is stored: if a presence changed between the two reads,
    // the memo carries the older number and the next call sorts again.
    memo.generation = generation;
    memo.order = roles;
    return roles;
}

void MemberViewController::refreshRemberListView(const QList<std::shared_ptr<AppUser>>& members)
{
    const bool wasTransfer = m_mode == Mode::Transfer;
    m_transforArray.clear();
    // The last pick has to go along with the lists; if it stayed, `seleteUser` would take a new
    // click on that member for a repeat and ignore it.
    m_preUser.clear();
    if (m_isNotRefresh) {
        // Suppressed: the tiles and buttons stay, the picks go.
        m_picked.clear();
        // Transfer falls back to browsing, so a press on finish then leaves the mode through
        // `finishAction` instead of asking to transfer to nobody. The other modes go on.
        if (wasTransfer)
            m_mode = Mode::Browse;
        for (TileGridItemBase* item : m_gridView->visibleAllItems()) {
            if (auto* tile = qobject_cast<MemberGridViewItem*>(item))
                tile->setPickImage(false);
        }
        return;
    }
    m_mode = Mode::Browse;
    m_picked.clear();
    // Taken before `m_data` is replaced. Going from 12 members to 12 can refill the visible tiles,
    // while going from 12 to 11 reloads the grid.
    const qsizetype before = m_data.size();
    m_data = sortArrayForOnline(members);
    m_numberTextField->setText(QStringLiteral("人数: %1").arg(members.size()));
    showBrowseButtons();
    // The same number of members (a role or presence changed): the tiles in sight are filled
    // again in place instead of made anew (the grid's reload of items builds new ones); either
    // way no mode's mark stays.
    if (before == m_data.size() && m_gridView->numberOfItems() == m_data.size() &&
        m_gridView->numberOfVisibleItems() > 0)
        prepareVisibleTiles();
    else
        m_gridView->reloadData();
}

void MemberViewController::showBrowseButtons()
{
    // `finishAction` reads this flag later: while it is false, finishing just leaves the mode.
    m_isCustomGroup = false;
    for (QPushButton* button : {m_addBtn, m_deleteBtn, m_finishBtn, m_cancleBtn, m_setAdminBth,
                                m_transferBtn, m_inviteBtn})
        button->hide();
    const int type = m_myGroup ? m_myGroup->type : 0;
    if (type == AppGroup::Discussion || type == AppGroup::Department) {
        if (m_isOwner) {
            m_addBtn->show();
            m_deleteBtn->show();
            // 85 is delete's margin of 14, its width of 64 and a gap of 7, so add stands just left
            // of it.
            m_rightConstraint = 85;
        }
        // Members who may invite all get add, and nobody then removes here.
        if (m_myGroup && m_myGroup->isAddMember != 0) {
            // This comes after the owner's case and overrides it, so an owner also loses delete in
            // such a group.
            m_addBtn->show();
            m_deleteBtn->hide();
            m_rightConstraint = 14;
        }
    } else {
        m_isCustomGroup = true;
        if (m_isOwner) {
            m_setAdminBth->show();
            m_transferBtn->show();
            m_addBtn->show();
            m_deleteBtn->show();
            m_rightConstraint = 85;
        } else if (m_isAdmin) {
            m_addBtn->show();
            m_deleteBtn->show();
            m_rightConstraint = 85;
        } else {
            m_inviteBtn->show();
        }
    }
    // Inviting needs the create-group window; without it the buttons would do nothing.
    if (!WindowOpeners::hasSetGroupWindow()) {
        m_addBtn->hide();
        m_inviteBtn->hide();
    }
    // Needed even without a resize, because `m_rightConstraint` may have changed above.
    layoutButtons();
}

// Reads `m_mode`, so the mode must be set before the call. Delete mode gets cancel without finish,
// since each removal is a request of its own and nothing is gathered to confirm.
void MemberViewController::showModeButtons()
{
    for (QPushButton* button :
         {m_addBtn, m_deleteBtn, m_setAdminBth, m_transferBtn, m_inviteBtn, m_finishBtn})
        button->hide();
    if (m_mode == Mode::Transfer || m_mode == Mode::SetAdmin)
        m_finishBtn->show();
    m_cancleBtn->show();
    layoutButtons();
}

qint64 MemberViewController::gridViewNumberOfItemsInSection(TileGrid*, qint64)
{
    return m_data.size();
}

TileGridItemBase* MemberViewController::gridViewItemAtIndex(TileGrid* grid, qint64 index, qint64)
{
    // A reused tile still carries its former index and member, so everything below is set again
    // whether the tile is new or not.
    auto* tile = qobject_cast<MemberGridViewItem*>(
        grid->dequeueReusableItemWithIdentifier(TileGridItemBase::DefaultReuseIdentifier));
    if (!tile)
        tile = new MemberGridViewItem(m_defaultLayout, TileGridItemBase::DefaultReuseIdentifier);
    tile->setDelegate(this);
    tile->setHoverLayout(m_hoverLayout);
    tile->setSelectionLayout(m_selectionLayout);
    tile->setIndex(index);
    if (index >= 0 && index < m_data.size())
        prepareTile(tile, m_data.at(index));
    return tile;
}

bool MemberViewController::isPicked(const std::shared_ptr<AppUser>& member) const
{
    return member && m_picked.contains(member->Jid);
}

// Finds the tile among those in sight; a member scrolled out of view gives null even though
// `m_data` holds it.
MemberGridViewItem* MemberViewController::tileAt(qint64 index) const
{
    for (TileGridItemBase* item : m_gridView->visibleAllItems()) {
        if (item->index() == index)
            return qobject_cast<MemberGridViewItem*>(item);
    }
    return nullptr;
}

// Tiles that come into sight during a mode show its marks as the ones on screen at its start.
void MemberViewController::prepareTile(MemberGridViewItem* tile,
                                       const std::shared_ptr<AppUser>& member)
{
    tile->showData(member, isPicked(member));
    const bool owner = member->affiliation == QLatin1String("owner");
    const bool admin = member->affiliation == QLatin1String("admin");
    // Both buttons are hidden first because the tile may still show those of an earlier mode or
    // member.
    tile->deleteButton()->hide();
    tile->seleteButton()->hide();
    switch (m_mode) {
    case Mode::Browse:
        break;
    case Mode::Delete:
        tile->customGroupImage()->hide();
        // An owner may remove everyone but the owner; other users see the button on plain members
        // alone. This governs display, and `deleteUser` checks the role again before it sends
        // anything.
        tile->deleteButton()->setVisible(m_isOwner ? !owner : !(owner || admin));
        break;
    case Mode::Transfer:
    case Mode::SetAdmin:
        tile->seleteButton()->setVisible(!owner);
        if (admin)
            tile->customGroupImage()->hide();
        break;
    }
    tile->deleteButton()->raise();
    tile->seleteButton()->raise();
}

// Applies the current mode and picks to tiles already on screen; the others get theirs from
// `gridViewItemAtIndex` when they come into view. The index is checked because the grid may still
// hold tiles of a longer list.
void MemberViewController::prepareVisibleTiles()
{
    for (TileGridItemBase* item : m_gridView->visibleAllItems()) {
        auto* tile = qobject_cast<MemberGridViewItem*>(item);
        if (tile && item->index() >= 0 && item->index() < m_data.size())
            prepareTile(tile, m_data.at(item->index()));
    }
}

// Returns true once it has told the user that the network is unreachable, and the caller must then
// stop without changing the mode.
bool MemberViewController::refuseWhenOffline()
{
    if (Reachability::sharedInstance().isReachable())
        return false;
    WindowHelpers::showAlertViewAndMessageText(kMemberOfflineAlert, window());
    return true;
}

QString MemberViewController::ownAccount() const
{
    const std::shared_ptr<AppUser> me = AppCenter::sharedInstance().appUser();
    return me ? me->account : QString();
}

// Looks the user up by account in the cached list, not in `m_data`, which may be older. A record
// without a role counts as "member". An empty result means no group, no account or no matching
// record, so comparisons with "owner" or "admin" fail.
QString MemberViewController::currentRole() const
{
    const QString account = ownAccount();
    if (!m_myGroup || account.isEmpty())
        return {};
    const auto members = NBCacheManager::sharedInstance().getGroupMembers(m_myGroup->Jid);
    for (const std::shared_ptr<AppUser>& member :
         members.value_or(QList<std::shared_ptr<AppUser>>())) {
        if (member && member->account == account)
            return member->affiliation.isEmpty() ? QStringLiteral("member") : member->affiliation;
    }
    return {};
}

void MemberViewController::addAction()
{
    inviteAction();
}

void MemberViewController::inviteAction()
{
    if (refuseWhenOffline() || !m_myGroup)
        return;
    WindowOpeners::openSetGroupWindow(m_myGroup->type == AppGroup::Custom ? 7 : 2, m_data,
                                      m_myGroup);
}

void MemberViewController::deleteAction()
{
    if (refuseWhenOffline())
        return;
    // The mode and the picks are settled before the tiles and buttons are redone, because both are
    // drawn from them.
    m_mode = Mode::Delete;
    m_picked.clear();
    prepareVisibleTiles();
    showModeButtons();
}

void MemberViewController::transferAction()
{
    if (refuseWhenOffline())
        return;
    m_mode = Mode::Transfer;
    m_transforArray.clear();
    m_picked.clear();
    m_preUser.clear();
    for (const std::shared_ptr<AppUser>& member : std::as_const(m_data)) {
        if (member->affiliation == QLatin1String("owner")) {
            // The present owner opens the list and the pick follows: O, then O and A, and after a
            // change of mind O and B. `finishTransfer` skips the owner to find the chosen member.
            m_transforArray.append(member);
            break;
        }
    }
    prepareVisibleTiles();
    showModeButtons();
}

// Starts the choice from the admins in `m_data`, because the picks stand for the whole wanted set
// of admins and not for changes to it. With admins A and B, dropping A and picking C leaves B and
// C, from which `applyAdminPicks` demotes A and promotes C.
void MemberViewController::pickAdminsAnew()
{
    m_transforArray.clear();
    m_picked.clear();
    for (const std::shared_ptr<AppUser>& member : std::as_const(m_data)) {
        if (member->affiliation == QLatin1String("admin")) {
            m_picked.insert(member->Jid);
            m_transforArray.append(member);
        }
    }
}

void MemberViewController::setAdminAction()
{
    if (refuseWhenOffline())
        return;
    m_mode = Mode::SetAdmin;
    pickAdminsAnew();
    prepareVisibleTiles();
    showModeButtons();
}

// Transfer mode holds one pick, which a new click replaces; admin mode switches a pick on and off.
// In other modes a click changes nothing. `m_picked` and `m_transforArray` must change together,
// since the first draws the marks and the second gives the count and the transfer's choice.
void MemberViewController::seleteUser(qint64 index, TileGridItem* item)
{
    if (index < 0 || index >= m_data.size())
        return;
    const std::shared_ptr<AppUser> member = m_data.at(index);
    auto* tile = qobject_cast<MemberGridViewItem*>(item);
    if (m_mode == Mode::Transfer) {
        if (m_preUser == member->Jid)
            return;
        if (!m_preUser.isEmpty()) {
            m_picked.remove(m_preUser);
            for (qsizetype i = 0; i < m_transforArray.size(); ++i) {
                if (m_transforArray.at(i)->Jid == m_preUser) {
                    m_transforArray.removeAt(i);
                    break;
                }
            }
            // The earlier pick's tile may be out of sight. It then needs nothing here, as
            // `prepareTile` asks `isPicked` when it returns.
            for (TileGridItemBase* shown : m_gridView->visibleAllItems()) {
                auto* other = qobject_cast<MemberGridViewItem*>(shown);
                if (other && shown->index() >= 0 && shown->index() < m_data.size() &&
                    m_data.at(shown->index())->Jid == m_preUser)
                    other->setPickImage(false);
            }
        }
        m_preUser = member->Jid;
        m_picked.insert(member->Jid);
        m_transforArray.append(member);
        if (tile)
            tile->setPickImage(true);
        return;
    }
    if (m_mode != Mode::SetAdmin)
        return;
    // Taking a pick back is handled before the limit is tested, so a full choice can still be
    // reduced. The admins already in office count towards that limit.
    if (m_picked.contains(member->Jid)) {
        m_picked.remove(member->Jid);
        m_transforArray.removeIf(
            [&member](const std::shared_ptr<AppUser>& m) { return m->Jid == member->Jid; });
        if (tile)
            tile->setPickImage(false);
        return;
    }
    // A full choice ignores further picks.
    if (m_transforArray.size() >= kAdminLimit)
        return;
    m_picked.insert(member->Jid);
    m_transforArray.append(member);
    if (tile)
        tile->setPickImage(true);
}

void MemberViewController::leaveMode()
{
    m_picked.clear();
    m_transforArray.clear();
    m_preUser.clear();
    // Set before the reload, because tiles made during it take their marks from the mode. The
    // members shown stay those in `m_data`; the cache is not read again.
    m_mode = Mode::Browse;
    m_gridView->reloadData();
    showBrowseButtons();
}

void MemberViewController::cancleAction()
{
    leaveMode();
}

// The two confirming modes are not left here: if the user declines the question, the mode and the
// picks stay as they were.
void MemberViewController::finishAction()
{
    if (!m_isCustomGroup) {
        leaveMode();
        return;
    }
    if (m_mode == Mode::Transfer)
        finishTransfer();
    else if (m_mode == Mode::SetAdmin)
        finishSetAdmin();
    else
        leaveMode();
}

void MemberViewController::notRefresh()
{
    m_isNotRefresh = true;
    // Starting a running timer begins its 500 ms again, so two calls 300 ms apart hold refreshes
    // back for 800 ms in all.
    m_notRefreshTimer->start();
}

void MemberViewController::toRefresh()
{
    // Lifts the pause without waiting for the timer, so the refresh that follows replaces the
    // members at once.
    m_isNotRefresh = false;
    refreshFromCache();
}

void MemberViewController::clickUserHead(qint64 index)
{
    if (index < 0 || index >= m_data.size())
        return;
    ProfileWindows* windows = ProfileWindows::shared();
    if (!windows)
        return;
    const std::shared_ptr<AppUser> member = m_data.at(index);
    const std::shared_ptr<AppUser> me = AppCenter::sharedInstance().appUser();
    // An empty account is not taken for the user's own, even when the signed-in account is empty
    // too.
    if (me && !member->account.isEmpty() && member->account == me->account)
        windows->loadMineInfoUser(me->account);
    else
        windows->loadPersonInfoUser(member->account);
}

void MemberViewController::transferFinished() {}
