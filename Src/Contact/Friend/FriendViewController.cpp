/*
 * Builds the friends page's rows and answers its table, its menu and its notifications. Data runs
 * one way: rebuild() reads the phone book on a background queue, takes the friends from the cache
 * on the main thread, parseData() flattens both into row lists, and setListDataWithArray() adds
 * the section heads before the table takes the array. Overlapping rebuilds are told apart by a
 * generation number, so the newest one fills the table. Rows are found again by their record
 * pointer after a wait, since their indexes may have moved. Callbacks that can outlive the page
 * hold it through a QPointer and check that first.
 */
#include "Contact/Friend/FriendViewController.h"

#include "Base/Model/AppPhoneUser.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/ListNode.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/AppUserChanges.h"
#include "Base/Tools/ChineseString.h"
#include "Base/Tools/LittleHelperAddress.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/WindowHelpers.h"
#include "Contact/ContactRequests.h"
#include "Contact/Friend/FriendCell.h"
#include "Contact/Friend/PhoneBookUserTipsCell.h"
#include "Contact/ListHeaderCellView.h"
#include "Frame/NotificationObservers.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Platform/DispatchQueue.h"

#include <QtCore/QPointer>
#include <QtWidgets/QMenu>

namespace {

// Doubles as a lookup key: reloadDataWithFriend() finds the friends' head by this name, and the
// table is given the same name as its tail section.
const QString kFriendsSection = QStringLiteral("我的好友");
const QColor kSectionColour(211, 217, 225);

// Gives the record of a friend's row and null for the rest: section heads, the tips row,
// phone-book records and empty records. Callers can therefore use the result as their test for "is
// this a friend".
ChineseStringPtr friendRecordOf(const ListRow& row)
{
    const auto* record = std::get_if<ChineseStringPtr>(&row);
    return record && *record && (*record)->user ? *record : nullptr;
}

// The count goes into orderNum. The node is shared with the table's rows, so
// reloadDataWithFriend() can later change the number in place.
std::shared_ptr<ListNode> makeSection(const QString& name, quint64 count, bool open)
{
    auto node = ListNode::initWithNodeName(name);
    node->nodeType = ListNode::Section;
    node->orderNum = count;
    node->isSpread = open;
    return node;
}

// A null user and a user without an anchor both give an empty string, so the two compare as equal
// in the subscription.
QString phoneBookAnchorOf(const AppUserPtr& user)
{
    return user ? user->PhoneBookLastAnchor : QString();
}

} // namespace

// The table must exist before viewDidLoad(), which sets its delegate, and both arrays are
// allocated up front because rebuild() clears addDataArray without testing it.
FriendViewController::FriendViewController(QWidget* parent)
    : QWidget(parent), data(std::make_shared<QList<ListRow>>()),
      addDataArray(std::make_shared<QList<ListRow>>()),
      m_observers(std::make_unique<NotificationObservers>(this))
{
    setObjectName(QStringLiteral("FriendID"));
    friendTable = new ListTableView(this);
    viewDidLoad();
}

// The table is a child widget, so Qt deletes it in the QWidget destructor, after this class's own
// part is gone. Clearing the delegate here keeps it from calling into a half-destroyed page; the
// subscriptions and observers go first for the same reason.
FriendViewController::~FriendViewController()
{
    m_subscriptions.clear();
    m_observers->removeAll();
    friendTable->setListTableCellDelegate(nullptr);
}

void FriendViewController::viewDidLoad()
{
    friendTable->setListTableCellDelegate(this);
    QPointer<FriendViewController> self(this);
    // Taken before subscribing, so that the first user change is compared with the present anchor
    // and not with an empty string.
    m_phoneBookAnchor = phoneBookAnchorOf(AppCenter::sharedInstance().appUser());
    // A new anchor, or a signed-in profile the page has not asked for, asks for the relations.
    m_subscriptions.push_back(
        AppUserChanges::signal().subscribeOnMain([self](const AppUserPtr& user) {
            if (!self || !user || user->profileId.isEmpty())
                return;
            // Both must match to skip the request. With the same profile but an anchor going from
            // "a" to "b", the relations are asked for again; a mere change of another user field
            // with both equal asks nothing.
            if (user->profileId == self->m_askedProfile &&
                phoneBookAnchorOf(user) == self->m_phoneBookAnchor)
                return;
            self->m_phoneBookAnchor = phoneBookAnchorOf(user);
            self->getRelationFromServer();
        }));
    m_subscriptions.push_back(
        NBCacheManager::sharedInstance().friendsDataChanged().subscribeOnMain([self](int) {
            if (self)
                self->reloadDataWithFriend();
        }));
    // Both observations deliver their current value once, on a later turn.
    DispatchQueue::main().async([self] {
        if (!self)
            return;
        self->getRelationFromServer();
        self->reloadDataWithFriend();
    });
    m_observers->observe(QStringLiteral("updateFriendList"),
                         [this](const Notification&) { updateFriendData(); });
    m_observers->observe(
        QStringLiteral("Notification_tableRefreshStatusRow"),
        [this](const Notification& note) { refreshStatusRow(note.object.toString()); });
    m_observers->observe(
        QStringLiteral("Notification_ChangePhoneUserBtnTitle"), [this](const Notification& note) {
            changeBtnTitle(
                note.userInfo.value(QStringLiteral("phoneUserTitle")).value<AppPhoneUserPtr>());
        });
    // This full rebuild is started before the queued block above runs. If that block's partial
    // rebuild overtakes it, m_fullPending carries the full request over, and the table still gets
    // its first data source.
    reloadData();
}

void FriendViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    friendTable->setGeometry(rect());
}

void FriendViewController::reloadData()
{
    rebuild(true);
}

void FriendViewController::forgetSelection()
{
    friendTable->deselectAll();
}

// Changes the number on the friends' head in the rows now shown, then starts a partial rebuild.
// Between the two steps the head may say 5 while 4 friends are listed, until the background read
// returns.
void FriendViewController::reloadDataWithFriend()
{
    // The count follows the cache at once; the rows follow when the store has been read.
    const qint64 count = NBCacheManager::sharedInstance().friendsData().count();
    for (const ListRow& row : *friendTable->tempData()) {
        const auto* node = std::get_if<std::shared_ptr<ListNode>>(&row);
        if (node && *node && (*node)->nodeType == ListNode::Section &&
            (*node)->name == kFriendsSection) {
            (*node)->orderNum = quint64(count);
            break;
        }
    }
    rebuild(false);
}

// Starts a read and numbers it. Say a full rebuild gets generation 1 and a partial one generation
// 2 before the first returns: answer 1 finds 1 != 2 and stops, and answer 2 sees m_fullPending
// still set and does the full work. Must be called on the main thread, where the counters are also
// changed by the answers.
void FriendViewController::rebuild(bool full)
{
    const quint64 generation = ++m_generation;
    ++m_pending;
    // A full reload that a later rebuild overtakes still hands the list its sections.
    m_fullPending = m_fullPending || full;
    QPointer<FriendViewController> self(this);
    // The QPointer is merely carried through the background block; it is tested and used back on
    // the main thread, where widgets live.
    DispatchQueue::global().async([self, generation] {
        QList<AppPhoneUserPtr> contacts =
            DBserver::sharedInstance().getPhoneBookUsersWithRelation();
        DispatchQueue::main().async([self, generation, contacts = std::move(contacts)] {
            if (!self)
                return;
            // Counted down before the generation test, so that overtaken reads also leave the
            // count; otherwise isSettled() would stay false after two overlapping rebuilds.
            --self->m_pending;
            // A later reload is under way: it shows newer rows.
            if (generation != self->m_generation)
                return;
            const bool full = self->m_fullPending;
            // Reset here, by the rebuild that does the full work, or each later partial rebuild
            // would turn into a full one.
            self->m_fullPending = false;
            self->friendsData = NBCacheManager::sharedInstance().friendsData();
            self->phoneData = contacts;
            // parseData() appends to these lists, so without clearing them each rebuild would add
            // the same contacts and friends once more.
            self->sectionHeadsKeys.clear();
            self->phoneAbcSort.clear();
            self->listPhoneBooks.clear();
            self->listFriends.clear();
            if (full) {
                // After a partial rebuild, data and addDataArray are the same object. A new array
                // separates them again, so the next partial refill does not empty the rows handed
                // over here.
                self->data = std::make_shared<QList<ListRow>>();
                self->commandDataAndparseDataWithallData(self->data);
                self->friendTable->setDataSourceWithDataArray(self->data, self->listPhoneBooks,
                                                              self->listFriends);
                return;
            }
            // The rebuild refills one array object, which the list shows once it took it.
            self->addDataArray->clear();
            self->commandDataAndparseDataWithallData(self->addDataArray);
            self->data = self->addDataArray;
            self->friendTable->reloadDataWithFriend(self->listFriends, self->addDataArray);
        });
    });
}

void FriendViewController::commandDataAndparseDataWithallData(const ListRows& rows)
{
    parseData();
    setListDataWithArray(rows);
}

// Flattens the letter sections that ChineseString returns into listPhoneBooks and listFriends,
// keeping their order. Both lists must be empty on entry. sectionHeadsKeys ends up with the
// friends' letters, or with the phone book's if there are no friends.
void FriendViewController::parseData()
{
    sectionHeadsKeys.clear();
    if (!phoneData.isEmpty()) {
        phoneAbcSort = ChineseString::getChineseStringArr(phoneData, sectionHeadsKeys);
        for (const QList<ChineseStringPtr>& section : phoneAbcSort)
            for (const ChineseStringPtr& record : section)
                listPhoneBooks.append(record);
    } else {
        // A bare AppPhoneUser, not wrapped in a ChineseString record: that difference in type is
        // what makes treeTableView() choose the tips cell for this row.
        auto empty = std::make_shared<AppPhoneUser>();
        empty->name = QStringLiteral("手机通讯录为空");
        listPhoneBooks.append(empty);
    }
    if (!friendsData.isEmpty()) {
        sectionHeadsKeys.clear();
        for (const QList<ChineseStringPtr>& section :
             ChineseString::getChineseStringArr(friendsData, sectionHeadsKeys))
            for (const ChineseStringPtr& record : section)
                listFriends.append(record);
    }
}

// Puts the heads and the open section's rows into the array. With 10 contacts and 3 friends it
// gets 5 rows: the phone-book head, the friends' head and 3 friends. The contacts stay out because
// their section starts closed; the table receives them separately as listPhoneBooks.
void FriendViewController::setListDataWithArray(const ListRows& rows)
{
    // Counts phoneData, not listPhoneBooks, so an empty phone book gives 0 although its list holds
    // the tips row.
    rows->append(
        makeSection(ListTableView::phoneBookSectionName(), quint64(phoneData.count()), false));
    rows->append(makeSection(kFriendsSection, quint64(friendsData.count()), true));
    rows->append(listFriends);
    friendTable->setHeadTagName(ListTableView::phoneBookSectionName());
    friendTable->setTailTageName(kFriendsSection);
}

void FriendViewController::getRelationFromServer()
{
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    // Noted before the answer comes, so user changes arriving meanwhile for the same profile and
    // anchor do not send a second request.
    m_askedProfile = user ? user->profileId : QString();
    QPointer<FriendViewController> self(this);
    ContactRequests::shared().getPhoneBookRelation([self](bool rows) {
        if (self && rows)
            self->reloadData();
    });
}

// Redraws the current row if it is a friend's. The redraw waits for a later turn of the main
// queue, and the record is kept instead of the index because rows may be inserted or removed in
// between.
void FriendViewController::updateFriendData()
{
    const qint64 row = friendTable->currentRow();
    const ListRows rows = friendTable->tempData();
    if (row < 0 || row >= rows->count() || !friendRecordOf(rows->at(int(row))))
        return;
    const ChineseStringPtr record = friendRecordOf(rows->at(int(row)));
    QPointer<FriendViewController> self(this);
    DispatchQueue::main().async([self, record] {
        if (!self)
            return;
        // The row of that record, wherever it stands now.
        const ListRows now = self->friendTable->tempData();
        for (int i = 0; i < now->count(); ++i) {
            if (friendRecordOf(now->at(i)) == record) {
                self->friendTable->reloadDataForRowIndexes(IndexSet{i});
                return;
            }
        }
    });
}

// Both sides go through getBareJid(), so they are compared in the same form. The loop is bounded
// by the row count as well as by the visible range, as the array may be shorter than the range the
// table reports.
void FriendViewController::refreshStatusRow(const QString& jid)
{
    const QString bare = AppCenter::getBareJid(jid);
    if (bare.isEmpty())
        return;
    // Only rows in sight have views to redraw; the others read the presence when they are built.
    const ListRows rows = friendTable->tempData();
    const auto [first, count] = friendTable->rowsWithViews();
    IndexSet changed;
    for (int row = first; row < first + count && row < rows->count(); ++row) {
        const ChineseStringPtr record = friendRecordOf(rows->at(row));
        if (record && AppCenter::getBareJid(record->user->Jid) == bare)
            changed.add(row);
    }
    if (!changed.isEmpty())
        friendTable->reloadDataForRowIndexes(changed);
}

// Copies the new relation into the listed contact, then redraws the table. Without a number the
// name decides, and the first match wins. Heads and the tips row carry no phone-book record and
// are passed over.
void FriendViewController::changeBtnTitle(const std::shared_ptr<AppPhoneUser>& contact)
{
    if (!contact)
        return;
    // Names repeat in phone books; the number names one contact.
    for (const ListRow& row : std::as_const(listPhoneBooks)) {
        const auto* record = std::get_if<ChineseStringPtr>(&row);
        if (!record || !*record || !(*record)->phoneUser)
            continue;
        const AppPhoneUserPtr& shown = (*record)->phoneUser;
        const bool same = contact->mobilePhone.isEmpty()
                              ? shown->name == contact->name
                              : shown->mobilePhone == contact->mobilePhone;
        if (same) {
            shown->relation = contact->relation;
            break;
        }
    }
    friendTable->reloadData();
}

// Posts the clicked person under the key "user" for friends and contacts alike, so the receiver
// has to tell them by the type in the variant. Clicks on a head or the tips row post nothing.
void FriendViewController::cellClick(const ListRow& row)
{
    const auto* record = std::get_if<ChineseStringPtr>(&row);
    if (!record || !*record)
        return;
    QVariantMap info;
    if ((*record)->user)
        info.insert(QStringLiteral("user"), QVariant::fromValue((*record)->user));
    else if ((*record)->phoneUser)
        info.insert(QStringLiteral("user"), QVariant::fromValue((*record)->phoneUser));
    NotificationCenter::defaultCenter().post(QStringLiteral("didOrgMember"), QVariant(), info);
}

// Chooses the cell by the type held in the row, and reuses a view with that identifier if the
// table has one. A new view must be given its identifier, or it could not be found for reuse. Rows
// out of range, and records with neither a friend nor a contact, get no view.
QWidget* FriendViewController::treeTableView(ListTableView* list, qint64 row, const ListRows& rows)
{
    if (row < 0 || row >= rows->count())
        return nullptr;
    const ListRow& object = rows->at(int(row));
    const QRect frame(0, 0, width(), 60);
    if (const auto* node = std::get_if<std::shared_ptr<ListNode>>(&object)) {
        auto* view = qobject_cast<ListHeaderCellView*>(
            list->makeViewWithIdentifier(QStringLiteral("ListHeaderell"), this));
        if (!view) {
            view = new ListHeaderCellView(QRect(0, 0, width(), 35));
            view->setBackgroundColor(kSectionColour);
            TableView::setIdentifier(view, QStringLiteral("ListHeaderell"));
        }
        view->showUserData(*node);
        return view;
    }
    if (const auto* record = std::get_if<ChineseStringPtr>(&object)) {
        if ((*record)->user) {
            auto* cell = qobject_cast<FriendCell*>(
                list->makeViewWithIdentifier(QStringLiteral("friendCell"), this));
            if (!cell) {
                cell = new FriendCell(frame);
                TableView::setIdentifier(cell, QStringLiteral("friendCell"));
            }
            cell->setTag(int(row));
            cell->showUserData((*record)->user);
            return cell;
        }
        if ((*record)->phoneUser) {
            auto* cell = qobject_cast<PhoneBookUserCell*>(
                list->makeViewWithIdentifier(QStringLiteral("phoneCell"), this));
            if (!cell) {
                cell = new PhoneBookUserCell(frame);
                TableView::setIdentifier(cell, QStringLiteral("phoneCell"));
            }
            cell->delegate = this;
            // The tag has to be set before showUserData(), which passes it on to the avatar's
            // load.
            cell->setTag(int(row));
            cell->showUserData((*record)->phoneUser);
            return cell;
        }
        return nullptr;
    }
    if (std::holds_alternative<AppPhoneUserPtr>(object)) {
        QWidget* cell = list->makeViewWithIdentifier(QStringLiteral("phoneTipsCell"), this);
        if (!cell) {
            cell = new PhoneBookUserTipsCell(frame);
            TableView::setIdentifier(cell, QStringLiteral("phoneTipsCell"));
        }
        return cell;
    }
    return nullptr;
}

// Passes the contact on to whoever shows the person's details. A refused request brings a second
// call, with the old relation restored.
void FriendViewController::phoneBookUserdidClickBtn(const std::shared_ptr<AppPhoneUser>& contact)
{
    NotificationCenter::defaultCenter().post(
        QStringLiteral("Notification_ChangePersonInfoBtnTitle"), QVariant(),
        {{QStringLiteral("phoneUser"), QVariant::fromValue(contact)}});
}

// Fills the menu only when it is empty, so repeated calls do not double the actions;
// didRightMouseRow() relies on this to refill it after clearing.
QMenu* FriendViewController::showMenu()
{
    if (!m_menu)
        m_menu = new QMenu(this);
    if (m_menu->isEmpty()) {
        m_menu->addAction(QStringLiteral("发送消息"), this, [this] { sendMsg(); });
        m_menu->addAction(QStringLiteral("删除好友"), this, [this] { deleteFriend(); });
    }
    return m_menu;
}

// Clears the menu first and fills it again just for friends other than the helper. On other rows
// the table is thus given an empty menu, not the actions of the row clicked before.
void FriendViewController::didRightMouseRow(qint64 row)
{
    showMenu()->clear();
    rightRow = row;
    const ChineseStringPtr record = friendRecordOf(rightClickedRow());
    if (record && !LittleHelperAddress::isHelper(record->user->profileId))
        showMenu();
    friendTable->setMenu(m_menu);
}

// Looks the row up when asked, with an empty variant if the index is out of range;
// friendRecordOf() turns that into null, so the menu actions then do nothing.
ListRow FriendViewController::rightClickedRow() const
{
    const ListRows rows = friendTable->tempData();
    if (rightRow < 0 || rightRow >= rows->count())
        return ListRow();
    return rows->at(int(rightRow));
}

// Moves the friend's conversation up through temporarySetToTop() and sends the number it returns
// along as "row", for the receiver to select.
void FriendViewController::sendMsg()
{
    const ChineseStringPtr record = friendRecordOf(rightClickedRow());
    if (!record)
        return;
    const qint64 row = qint64(NBSessionMgr::defaultMgr().temporarySetToTop(record->user->Jid));
    NotificationCenter::defaultCenter().post(
        QStringLiteral("DidMessageSend"), QVariant(),
        {{QStringLiteral("MsgType"), QStringLiteral("chatMsg")}, {QStringLiteral("row"), row}});
}

// Changes nothing locally until the server has agreed; a refusal shows an alert and leaves rows,
// store and cache as they were. The record is taken at the click, so a later right click on
// another row cannot redirect the deletion.
void FriendViewController::deleteFriend()
{
    const ChineseStringPtr record = friendRecordOf(rightClickedRow());
    if (!record)
        return;
    const AppUserPtr user = record->user;
    QPointer<FriendViewController> self(this);
    ContactRequests::shared().deleteFriend(user->Jid, [self, record, user](bool ok) {
        if (!self)
            return;
        if (!ok) {
            WindowHelpers::showAlertViewAndMessageText(QStringLiteral("删除失败"), self->window());
            return;
        }
        // The row is found by its record: the rows may have changed since the click.
        const ListRows rows = self->friendTable->tempData();
        for (int i = 0; i < rows->count(); ++i) {
            if (friendRecordOf(rows->at(i)) == record) {
                // The array is changed before the table is told, so both count the same rows when
                // the table removes its view.
                rows->removeAt(i);
                self->friendTable->removeRowsAtIndexes(IndexSet{i});
                break;
            }
        }
        self->listFriends.removeIf(
            [&record](const ListRow& row) { return friendRecordOf(row) == record; });
        self->friendTable->reloadDataWithFriend(self->listFriends, nullptr);
        DBserver::sharedInstance().deleteFriendsUseTransaction({user});
        // The cache forgets him too, so that a reload before the next sync does not bring him back.
        NBCacheManager& cache = NBCacheManager::sharedInstance();
        // Compared by profileId and not by pointer, since the cache may hold another object for
        // the same friend. rebuild() takes its friends from this cache.
        QList<AppUserPtr> friends = cache.friendsData();
        friends.removeIf([&user](const AppUserPtr& other) {
            return other && other->profileId == user->profileId;
        });
        cache.setFriendsData(friends);
        NotificationCenter::defaultCenter().post(QStringLiteral("DeleteFriend"));
    });
}
