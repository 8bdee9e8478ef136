/*
 * Lists search results in sections by kind and opens the conversation of a chosen row. A search
 * enters through reloadWithArray, which sorts the records by type, keeps the full lists aside and
 * fills `data` with the rows to draw; `titleArray` runs parallel to `data`. Some rows are marker
 * strings: clicking one reveals more of a local list or, for contacts, asks the server, whose
 * answer arrives in serverReply. `m_generation` ties an answer to the search that asked for it.
 * Selection leaves its path in `myIndexPath`, which a double-click or Return then opens.
 */
#include "Search/SearchView.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppPhoneUser.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/LayoutItem.h"
#include "Base/Tools/LittleHelperAddress.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/NSButton+Extension.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/NotificationCenter.h"
#include "Search/SearchCell.h"
#include "Search/SearchResources.h"
#include "Search/SearchServices.h"
#include "Search/SearchTextMatch.h"
#include "Search/SearchTitleCell.h"
#include "Search/SearchToServerCell.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QPushButton>

namespace {

// The section titles also serve as keys: reloadWithArray looks for them among the caller's titles,
// and the cells are chosen by them.
const QString kContacts = QStringLiteral("联系人");
const QString kGroups = QStringLiteral("群组");
const QString kDiscussGroups = QStringLiteral("讨论组");
const QString kPhoneBook = QStringLiteral("手机通讯录");
// Markers sit among the rows as plain strings and are told apart by value, so no two may be equal.
const QString kMoreContacts = QStringLiteral("联系人更多");
const QString kMoreGroups = QStringLiteral("群组更多");
const QString kMoreDiscussGroups = QStringLiteral("讨论组更多");
const QString kMorePhoneUsers = QStringLiteral("手机通讯录更多");
// Rows of a kind shown before its marker is clicked.
constexpr int kFirstRows = 5;
// Rows added by a click on a local marker. It also equals the server's page size, so a reply this
// long is taken to mean that more may follow.
constexpr int kPageRows = 10;

// Null for a record. The pointer leads into `item` and is valid as long as that is.
const QString* markerOf(const SearchItem& item)
{
    return std::get_if<QString>(&item);
}

// Null for a marker, so callers can compare or cast the result without asking first which kind of
// row it is.
std::shared_ptr<NBUserBase> recordOf(const SearchItem& item)
{
    const auto* record = std::get_if<std::shared_ptr<NBUserBase>>(&item);
    return record ? *record : nullptr;
}

QList<SearchItem> itemsOf(const QList<std::shared_ptr<NBUserBase>>& records)
{
    QList<SearchItem> items;
    items.reserve(records.size());
    for (const auto& record : records)
        items.append(record);
    return items;
}

QPushButton* makeTipButton(const QString& title, const QColor& colour, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px; }"));
    NSButtonExtension::setButtonTitleColor(button, colour);
    QPalette palette = button->palette();
    // A disabled button would otherwise be greyed; the "no result" tip is a disabled button and
    // must keep its colour.
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, colour);
    button->setPalette(palette);
    // placeTips positions the button by its size, so the size has to fit the title by then.
    button->adjustSize();
    return button;
}

} // namespace

SearchView::SearchView(QWidget* parent) : QWidget(parent)
{
    SearchResources::init();
    m_serverRow = std::make_shared<AppUser>();
    m_serverRow->nickName = serverRowText();

    tableView = new KVXTableView(this);
    tableView->setObjectName(QStringLiteral("SearchResultTable"));
    tableView->setFrameShape(QFrame::NoFrame);
    tableView->setKvxTableViewDataSource(this);
    tableView->setKvxTableViewDelegate(this);
    // Return and Enter reach the table, which has the focus, so they are caught there.
    tableView->installEventFilter(this);
    connect(tableView, &TableView::doubleClicked, this, [this] { doubleClickToConversation(); });

    tipsLab = makeTipButton(QStringLiteral("没有搜素结果"), Qt::black, this);
    tipsLab->setEnabled(false);
    searchBtn = makeTipButton(QStringLiteral("到服务器搜索"), QColor(0, 127, 220), this);
    searchBtn->setCursor(Qt::PointingHandCursor);
    connect(searchBtn, &QPushButton::clicked, this, [this] { searchBtnClick(); });
    tipsLab->hide();
    searchBtn->hide();
    tableView->reloadData();

    // Another account's results are never offered.
    QPointer<SearchView> self(this);
    m_logOutObserver = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("logOutMessage"), [self](const Notification&) {
            if (self)
                self->clearAccountData();
        });
}

// The table is a child and is deleted by the QWidget destructor, after this class's members are
// gone. Detaching it here keeps it from calling back into a half-destroyed view.
SearchView::~SearchView()
{
    NotificationCenter::defaultCenter().removeObserver(m_logOutObserver);
    tableView->setKvxTableViewDataSource(nullptr);
    tableView->setKvxTableViewDelegate(nullptr);
}

QString SearchView::serverRowText()
{
    return QStringLiteral("无本地搜索结果...到服务器搜索");
}

// reloadWithArray leaves `friendDic` alone, so the friends gathered for the old account are
// dropped here. The empty titles then take its early exit, which hides the table.
void SearchView::clearAccountData()
{
    ++m_generation;
    contactDic.clear();
    friendDic.clear();
    reloadWithArray({}, {}, QString());
}

// Starts a new search from local results. `sections` may come in any order, as each is placed by
// the type of its first record, but `titles` must follow the order contacts, groups, discussion
// groups, phone book, because that is how `data` is filled and titles are looked up by section
// number.
void SearchView::reloadWithArray(const QList<QList<std::shared_ptr<NBUserBase>>>& sections,
                                 const QStringList& titles, const QString& text)
{
    // From here on, replies to earlier server requests no longer match and are ignored.
    ++m_generation;
    contactDic.clear();
    // The next server request starts again at the first profile.
    searchIndext = 0;
    tableView->show();
    tipsLab->setVisible(sections.isEmpty());
    searchBtn->setVisible(sections.isEmpty());
    searchStr = text;
    data.clear();
    dataArray = sections;
    titleArray = titles;
    allContactArray.clear();
    allGroupArray.clear();
    allDiscussGroupArray.clear();
    allPhoneUserArray.clear();
    isContact = isGroup = isDiscussGroup = isPhoneUser = false;
    isMoreContact = isMoreGroup = isMoreDiscussGroup = isMorePhoneUser = false;
    loadGroupCount = loadDiscussGroupCount = loadPhoneUserCount = 0;
    groupPoint = discussGroupPoint = phoneUserPoint = 0;
    loadContactCount = contactPoint = 0;
    // The row chosen stood in the old results: it is no row of these.
    myIndexPath.reset();
    tableView->deselectAll();

    if (titles.isEmpty()) {
        tableView->reloadData();
        tableView->hide();
        return;
    }
    // A section is shown because its title was passed, not because records were found for it.
    isContact = titles.contains(kContacts);
    isGroup = titles.contains(kGroups);
    isPhoneUser = titles.contains(kPhoneBook);
    isDiscussGroup = titles.contains(kDiscussGroups);

    for (const auto& section : dataArray) {
        // first() needs at least one record.
        if (section.isEmpty())
            continue;
        const std::shared_ptr<NBUserBase>& first = section.first();
        // Five records fit without a marker; a sixth brings one.
        const bool more = section.size() > kFirstRows;
        if (std::dynamic_pointer_cast<AppUser>(first)) {
            allContactArray = itemsOf(section);
            isMoreContact = more;
        } else if (std::dynamic_pointer_cast<AppPhoneUser>(first)) {
            allPhoneUserArray = itemsOf(section);
            isMorePhoneUser = more;
        } else if (const auto group = std::dynamic_pointer_cast<AppGroup>(first)) {
            // Both kinds of group share one class; type 0 is the discussion group.
            if (group->type != 0) {
                allGroupArray = itemsOf(section);
                isMoreGroup = more;
            } else {
                allDiscussGroupArray = itemsOf(section);
                isMoreDiscussGroup = more;
            }
        }
    }

    // Contacts end with a marker even when all of them fit, because theirs asks the server rather
    // than paging a local list.
    if (isContact) {
        QList<SearchItem> people;
        if (isMoreContact) {
            people = allContactArray.mid(0, kFirstRows);
            loadContactCount = contactPoint = kFirstRows;
        } else {
            people = allContactArray;
        }
        people.append(kMoreContacts);
        data.append(people);
    } else {
        // Without local contacts the server row takes their place. The title is added in front to
        // keep both lists in step, so section 0 is the contacts section in either case, which
        // serverReply relies on.
        data.append(QList<SearchItem>{m_serverRow, kMoreContacts});
        titleArray.prepend(kContacts);
    }
    // Adds the first page of a local kind. With 20 groups it shows 5 and the marker and sets both
    // counters to 5; with 4 it shows them all and leaves the counters at 0.
    const auto firstPage = [this](bool shown, bool more, const QList<SearchItem>& all,
                                  const QString& marker, qint64& loadCount, qint64& point) {
        if (!shown)
            return;
        if (more) {
            QList<SearchItem> page = all.mid(0, kFirstRows);
            page.append(marker);
            data.append(page);
            loadCount = point = kFirstRows;
        } else {
            data.append(all);
        }
    };
    firstPage(isGroup, isMoreGroup, allGroupArray, kMoreGroups, loadGroupCount, groupPoint);
    firstPage(isDiscussGroup, isMoreDiscussGroup, allDiscussGroupArray, kMoreDiscussGroups,
              loadDiscussGroupCount, discussGroupPoint);
    firstPage(isPhoneUser, isMorePhoneUser, allPhoneUserArray, kMorePhoneUsers, loadPhoneUserCount,
              phoneUserPoint);
    tableView->reloadData();
}

qint64 SearchView::numberOfSectionsInTableView(KVXTableView*)
{
    return data.size();
}

qint64 SearchView::tableViewNumberOfRowsInSection(KVXTableView*, qint64 section)
{
    return section >= 0 && section < data.size() ? data.at(section).size() : 0;
}

// There are at most four kinds, hence sections 0 to 3.
bool SearchView::tableViewHasHeaderViewForSection(KVXTableView*, qint64 section)
{
    return section >= 0 && section <= 3;
}

double SearchView::tableViewHeightForRowAtIndexPath(KVXTableView*, const IndexPath& path)
{
    // The server row is taller to fit its two-line tip, matching the height its cell is created
    // with.
    if (path.section >= 0 && path.section < data.size() && path.row >= 0 &&
        path.row < data.at(path.section).size() &&
        recordOf(data.at(path.section).at(path.row)) == m_serverRow)
        return 90;
    return 50;
}

double SearchView::tableViewHeightForHeaderViewForSection(KVXTableView*, qint64)
{
    return 30;
}

QWidget* SearchView::tableViewViewForHeaderInSection(KVXTableView* table, qint64 section)
{
    const QString id = QStringLiteral("SearchTitleCell");
    auto* header = qobject_cast<SearchTitleCell*>(table->makeViewWithIdentifier(id, this));
    if (!header) {
        header = new SearchTitleCell(QRect(0, 0, width(), 60));
        TableView::setIdentifier(header, id);
    }
    // value() gives an empty title for a section without one instead of failing.
    header->showDateWithTitle(titleArray.value(section));
    return header;
}

// Picks the cell by the section's title and the row's content. Cells are reused, so each path
// through here sets the content again.
QWidget* SearchView::tableViewViewForIndexPath(KVXTableView* table, const IndexPath& path)
{
    const QString cellId = QStringLiteral("SearchCell");
    const auto makeCell = [&] {
        auto* cell = qobject_cast<SearchCell*>(table->makeViewWithIdentifier(cellId, this));
        if (!cell) {
            cell = new SearchCell(QRect(0, 0, width(), 60));
            TableView::setIdentifier(cell, cellId);
        }
        cell->title = QString();
        // Packs the path into one number: section 2, row 7 becomes 200007. This stays unique while
        // a section has fewer than 100000 rows.
        cell->setTag(path.section * 100000 + path.row);
        return cell;
    };
    // `data` can shrink before the queued reload runs, so the table may still ask for a row that
    // has gone; it gets a blank cell.
    if (path.section < 0 || path.section >= data.size() || path.row < 0 ||
        path.row >= data.at(path.section).size()) {
        SearchCell* blank = makeCell();
        blank->showUserData(nullptr, true);
        blank->checkMoreLabel->clear();
        return blank;
    }
    const SearchItem& item = data.at(path.section).at(path.row);
    const QString title = titleArray.value(path.section);
    const std::shared_ptr<NBUserBase> record = recordOf(item);
    if (record && record == m_serverRow) {
        const QString serverId = QStringLiteral("SearchToServerCell");
        auto* cell =
            qobject_cast<SearchToServerCell*>(table->makeViewWithIdentifier(serverId, this));
        if (!cell) {
            cell = new SearchToServerCell(QRect(0, 0, width(), 90));
            TableView::setIdentifier(cell, serverId);
        }
        cell->mainViewSearchToServerShowData();
        return cell;
    }
    SearchCell* cell = makeCell();
    const bool marker = markerOf(item) != nullptr;
    if (title == kContacts) {
        cell->title = marker ? QStringLiteral("更多") : QString();
        // A marker has no record, so the cell is given an empty one along with the flag. For an
        // ordinary row the cast yields null if the record is not of the section's type.
        cell->showUserData(marker ? std::make_shared<AppUser>()
                                  : std::dynamic_pointer_cast<AppUser>(record),
                           marker);
    } else if (title == kGroups || title == kDiscussGroups) {
        cell->title = marker ? (title == kGroups ? kMoreGroups : kMoreDiscussGroups) : QString();
        cell->showGroupData(marker ? std::make_shared<AppGroup>()
                                   : std::dynamic_pointer_cast<AppGroup>(record),
                            marker);
    } else if (title == kPhoneBook) {
        cell->title = marker ? kMorePhoneUsers : QString();
        cell->showPhoneUserData(marker ? std::make_shared<AppPhoneUser>()
                                       : std::dynamic_pointer_cast<AppPhoneUser>(record),
                                marker);
    } else {
        cell->showUserData(nullptr, true);
        cell->checkMoreLabel->clear();
    }
    return cell;
}

// Gives pointers to the members of the kind, so that showMoreLocal advances the real counters. The
// contacts marker yields none, since its rows come from the server.
std::optional<SearchView::LocalKind> SearchView::localKindOf(const QString& marker)
{
    if (marker == kMoreGroups)
        return LocalKind{&allGroupArray, &loadGroupCount, &groupPoint, kMoreGroups};
    if (marker == kMoreDiscussGroups)
        return LocalKind{&allDiscussGroupArray, &loadDiscussGroupCount, &discussGroupPoint,
                         kMoreDiscussGroups};
    if (marker == kMorePhoneUsers)
        return LocalKind{&allPhoneUserArray, &loadPhoneUserCount, &phoneUserPoint, kMorePhoneUsers};
    return std::nullopt;
}

// Replaces the marker with the next rows of the full list. With 20 groups and 5 shown, 15 remain:
// ten are added, the marker returns and the counters move to 15. The next click finds 5 remaining,
// adds them and leaves no marker.
void SearchView::showMoreLocal(qint64 section, const LocalKind& kind)
{
    QList<SearchItem>& rows = data[section];
    // The marker goes first so that new rows follow directly on those already shown.
    rows.removeIf([&](const SearchItem& item) {
        const QString* marker = markerOf(item);
        return marker && *marker == kind.marker;
    });
    const qint64 remaining = std::max<qint64>(kind.all->size() - *kind.loadCount, 0);
    if (remaining > kPageRows) {
        rows.append(kind.all->mid(*kind.point, kPageRows));
        rows.append(kind.marker);
        *kind.loadCount += kPageRows;
        *kind.point += kPageRows;
    } else {
        rows.append(kind.all->mid(*kind.point));
    }
    // This runs inside the table's selection callback, so the rebuild waits until that has
    // returned.
    reloadLater();
}

// Handles a click as well as deciding on the selection: markers load more rows, records go to the
// delegate, and the server row refuses to be selected.
bool SearchView::tableViewShouldSelectRowAtIndexPath(KVXTableView*, const IndexPath& path)
{
    // Stored before the checks, so a path outside the rows can end up here;
    // doubleClickToConversation tests it again.
    myIndexPath = path;
    if (path.section < 0 || path.section >= data.size() || path.row < 0 ||
        path.row >= data.at(path.section).size())
        return true;
    // A copy, because the marker may be removed from `data` below while `marker` still points into
    // this item.
    const SearchItem item = data.at(path.section).at(path.row);
    if (const QString* marker = markerOf(item)) {
        if (*marker == kMoreContacts) {
            // Removed at once, so that a second click cannot send the same request while the first
            // is pending.
            data[path.section].removeAt(path.row);
            searchContactWithType(1);
            reloadLater();
        } else if (const std::optional<LocalKind> kind = localKindOf(*marker)) {
            showMoreLocal(path.section, *kind);
        }
        return true;
    }
    const std::shared_ptr<NBUserBase> record = recordOf(item);
    if (record == m_serverRow)
        return false;
    if (record && searchClickDelegate)
        searchClickDelegate->didClickSearchCell(record);
    return true;
}

bool SearchView::tableViewShouldSelectSection(KVXTableView*, qint64)
{
    // With a section chosen, a later double-click or Return must not open the row picked before
    // it.
    myIndexPath.reset();
    return true;
}

// Queued on this object, so the call is dropped if the view is destroyed first.
void SearchView::reloadLater()
{
    QMetaObject::invokeMethod(
        this, [this] { tableView->reloadData(); }, Qt::QueuedConnection);
}

// Asks the server for the next page of people. Type 1 comes from the contacts marker, with the
// table showing; type 2 comes from the button on the empty page. serverReply treats the two
// differently.
void SearchView::searchContactWithType(int type)
{
    const QString term = SearchServices::searchTerm(searchStr);
    // Captured by value to be compared with the counter as it stands when the reply arrives.
    const quint64 generation = m_generation;
    QPointer<SearchView> self(this);
    auto done = [self, type, generation](bool ok, const QList<AppUserPtr>& users) {
        // A reply for a search that a newer one replaced is dropped.
        if (self && self->m_generation == generation)
            self->serverReply(type, ok, users);
    };
    // A blank term is not sent. It is answered with an empty success, queued so that the reply
    // comes after this call has returned, as a real one would.
    if (term.trimmed().isEmpty()) {
        QMetaObject::invokeMethod(
            this, [done] { done(true, {}); }, Qt::QueuedConnection);
        return;
    }
    SearchServices::shared().searchUser(term, searchIndext, done);
}

// Merges a page of people into the contacts section, then brings title, tips and table in line
// with what is left. An empty page adds nothing, but still removes the contacts section if it
// holds no person.
void SearchView::serverReply(int type, bool ok, const QList<AppUserPtr>& users)
{
    if (!ok)
        return;
    SearchServices::shared().modifyUserInfoDic(users, true);
    if (!users.isEmpty()) {
        for (const AppUserPtr& user : users) {
            // Pages accumulate here until the next search, so a later page extends the list and a
            // repeated profile replaces its earlier entry.
            if (user)
                contactDic.insert(user->profileId, user);
        }
        // Rebuilds `allContactArray` from friends and server contacts together, which also
        // discards a marker left by the previous page.
        filterContentForSearchText(searchStr);
        // The old contacts section is replaced as a whole. For type 2 the list was empty, so there
        // is nothing to take out.
        if (type == 1 && !data.isEmpty())
            data.removeFirst();
        // A reply of 10 may have a successor and gets a marker; one of 7 is the last page.
        if (users.size() >= kPageRows)
            allContactArray.append(kMoreContacts);
        data.prepend(allContactArray);
        tableView->reloadData();
        // After a first page of 10 the next request starts at index 10.
        searchIndext += qint32(users.size());
    }
    // Markers and the server row do not count as people.
    const bool hasPerson =
        std::any_of(allContactArray.cbegin(), allContactArray.cend(), [this](const auto& item) {
            const std::shared_ptr<NBUserBase> record = recordOf(item);
            return record && record != m_serverRow && std::dynamic_pointer_cast<AppUser>(record);
        });
    if (hasPerson) {
        // The title is put in front to match the contacts section, which is at the front of
        // `data`.
        if (titleArray.value(0) != kContacts) {
            titleArray.removeAll(kContacts);
            titleArray.prepend(kContacts);
        }
    } else {
        // Nobody was found locally or on the server, so the section with the invitation goes, and
        // its title with it, to keep the two lists parallel.
        if (!data.isEmpty())
            data.removeFirst();
        titleArray.removeAll(kContacts);
    }
    // The button's search began with the table hidden, so it is shown here if there are rows;
    // otherwise the "no result" tip stays, without the button.
    if (type == 2) {
        const bool any = !data.isEmpty();
        tipsLab->setVisible(!any);
        searchBtn->setVisible(false);
        tableView->setVisible(any);
    }
    tableView->reloadData();
}

// Rebuilds the contact list for `text` from cached friends that match by name or number, plus the
// people the server returned. Highlights are written into the shared user objects along the way.
void SearchView::filterContentForSearchText(const QString& text)
{
    for (const AppUserPtr& user : NBCacheManager::sharedInstance().friendsData()) {
        if (user && !LittleHelperAddress::isHelper(user->profileId))
            friendDic.insert(user->profileId, user);
    }
    // Keyed by profile id, so a person who is both friend and server result appears once, and the
    // list comes out in id order.
    QMap<QString, AppUserPtr> found;
    for (const AppUserPtr& user : std::as_const(friendDic)) {
        if (SearchTextMatch::matchUser(user, text))
            found.insert(user->profileId, user);
        // The number is tried if the name did not match; the name has then been reset to plain,
        // and the number carries the highlight.
        if (!found.contains(user->profileId)) {
            if (auto number = SearchTextMatch::matchNumber(user->accountPhone, text)) {
                user->numberAtributeStr = std::move(number);
                found.insert(user->profileId, user);
            }
        }
    }
    for (const AppUserPtr& user : std::as_const(contactDic)) {
        // The result is ignored on purpose of the flow here: the server already chose these
        // people, and the call serves to set their highlight.
        SearchTextMatch::matchUser(user, text);
        found.insert(user->profileId, user);
    }
    // The signed-in user is left out, even if the server returned them.
    if (const AppUserPtr me = AppCenter::sharedInstance().appUser())
        found.remove(me->profileId);
    allContactArray.clear();
    for (const AppUserPtr& user : std::as_const(found))
        allContactArray.emplaceBack(std::in_place_index<0>, user);
}

void SearchView::searchBtnClick()
{
    // Hidden before asking, so the button cannot start a second request.
    searchBtn->hide();
    searchContactWithType(2);
}

// Raises the conversation first, because the row it lands on is part of the notification.
// "MsgType" is sent for a person and left out for a group.
void SearchView::openConversation(const QString& jid, bool chat)
{
    const qint64 row = SearchServices::shared().temporarySetToTop(jid);
    QVariantMap info;
    if (chat)
        info.insert(QStringLiteral("MsgType"), QStringLiteral("chatMsg"));
    info.insert(QStringLiteral("row"), row);
    NotificationCenter::defaultCenter().post(QStringLiteral("DidMessageSend"), QVariant(), info);
}

// Opens the conversation of the remembered row and closes the panel. Users and groups open at
// once; a phone-book contact needs its profile loaded first.
void SearchView::doubleClickToConversation()
{
    // The rows may have changed since the path was stored, so it is checked against the current
    // ones.
    if (!myIndexPath || myIndexPath->section < 0 || myIndexPath->section >= data.size() ||
        myIndexPath->row < 0 || myIndexPath->row >= data.at(myIndexPath->section).size())
        return;
    hide();
    isShow = false;
    isDoubleClik = true;
    const std::shared_ptr<NBUserBase> record =
        recordOf(data.at(myIndexPath->section).at(myIndexPath->row));
    if (!record || record == m_serverRow)
        return;
    if (const auto user = std::dynamic_pointer_cast<AppUser>(record)) {
        openConversation(user->Jid, true);
    } else if (const auto group = std::dynamic_pointer_cast<AppGroup>(record)) {
        openConversation(group->Jid, false);
    } else if (const auto contact = std::dynamic_pointer_cast<AppPhoneUser>(record)) {
        QPointer<SearchView> self(this);
        // The view may be gone when the answer comes, hence the guarded pointer, while the
        // captured contact stays alive. Its Jid is read after the load, not before.
        sendRequestLoadDataWithPhoneUser(contact, [self, contact](bool ok) {
            if (self && ok)
                self->openConversation(contact->Jid, true);
        });
    }
}

// The block hears of success alone; after a failure it is not called, so nothing opens.
void SearchView::sendRequestLoadDataWithPhoneUser(const std::shared_ptr<AppPhoneUser>& phoneUser,
                                                  std::function<void(bool)> block)
{
    SearchServices::shared().getPersonDetailInfo(phoneUser->profileId,
                                                 [block = std::move(block)](bool ok) {
                                                     if (ok)
                                                         block(true);
                                                 });
}

// Both positions are measured from the bottom edge, with the tip at 350 above the button at 250,
// so they must be recomputed whenever the height changes.
void SearchView::placeTips()
{
    tipsLab->move(LayoutItem::toTopLeft(QRectF(QPointF(78, 350), tipsLab->size()), height())
                      .topLeft()
                      .toPoint());
    searchBtn->move(LayoutItem::toTopLeft(QRectF(QPointF(78, 250), searchBtn->size()), height())
                        .topLeft()
                        .toPoint());
}

void SearchView::resizeEvent(QResizeEvent*)
{
    tableView->setGeometry(rect());
    placeTips();
}

void SearchView::paintEvent(QPaintEvent*)
{
    // Without a colour nothing is painted and the parent shows through.
    if (backgroundColor) {
        QPainter painter(this);
        painter.fillRect(rect(), *backgroundColor);
    }
}

void SearchView::mousePressEvent(QMouseEvent* event)
{
    // Clicks on the background stay in the panel.
    event->accept();
}

// Return and Enter on the table act like a double-click on the remembered row and are consumed, so
// the table does not handle them as well.
bool SearchView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tableView && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            doubleClickToConversation();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
