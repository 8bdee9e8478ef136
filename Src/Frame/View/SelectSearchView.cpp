/*
 * Shows search results as titled sections and fetches further contacts from the server directory.
 * m_data and m_titles run in parallel by section index, so code that adds or drops a section has
 * to keep both in step. reloadWithArray starts a new search and draws the first rows; clickRow
 * then reveals more groups from memory or asks the server for a page of contacts, whose answer is
 * merged with the matching friends. Row picks are passed to m_delegate, and selectedUsers decides
 * which rows are drawn checked.
 */
#include "Frame/View/SelectSearchView.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/LittleHelperAddress.h"
#include "Frame/Controller/SearchContactView.h"
#include "Frame/Controller/SelectFriendViewController.h"
#include "Frame/Controller/SelectSessionViewController.h"
#include "Frame/Controller/SetGroupRequests.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/DispatchQueue.h"
#include "Search/SearchTitleCell.h"
#include "Search/SearchToServerCell.h"

#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QPushButton>

// The first three strings stand as rows of their own at the end of a section, and clickRow tells
// by their value what to load. kTipName is instead the name carried by the tip record.
const QString SelectSearchView::kContactMore = QStringLiteral("联系人更多");
const QString SelectSearchView::kGroupMore = QStringLiteral("群组更多");
const QString SelectSearchView::kDiscussMore = QStringLiteral("讨论组更多");
const QString SelectSearchView::kTipName = QStringLiteral("无本地搜索结果...到服务器搜索");

namespace {

constexpr int kSearchFirstRows = 5;

const QString kContactsTitle = QStringLiteral("联系人");
const QString kGroupsTitle = QStringLiteral("群组");
const QString kDiscussTitle = QStringLiteral("讨论组");

QPushButton* searchViewTextButton(const QString& text, const QString& colour, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; "
                                         "color: %1; }")
                              .arg(colour));
    button->adjustSize();
    return button;
}

bool searchRowIsMarker(const SelectSearchRow& row)
{
    return std::holds_alternative<QString>(row);
}

} // namespace

SelectSearchView::SelectSearchView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SelectSearchView"));
    m_tableView = new KVXTableView(this);
    m_tableView->setObjectName(QStringLiteral("searchTableView"));
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setKvxTableViewDataSource(this);
    m_tableView->setKvxTableViewDelegate(this);
    m_tipsLab = searchViewTextButton(QStringLiteral("没有搜素结果"), QStringLiteral("black"), this);
    m_tipsLab->setEnabled(false);
    m_searchBtn = searchViewTextButton(QStringLiteral("到服务器搜索"),
                                       QStringLiteral("rgb(0, 127, 220)"), this);
    m_searchBtn->setObjectName(QStringLiteral("searchToServer"));
    m_searchBtn->setCursor(Qt::PointingHandCursor);
    connect(m_searchBtn, &QPushButton::clicked, this, [this] { searchBtnClick(); });
    // This one record stands for the tip row. Later checks compare the pointer, so a real user of
    // the same name is not mistaken for it.
    m_tipRecord = std::make_shared<AppUser>();
    m_tipRecord->nickName = kTipName;
    m_tableView->reloadData();
}

// The table is a child and outlives this destructor's body, when the view can no longer answer as
// data source or delegate, so it is detached first.
SelectSearchView::~SelectSearchView()
{
    m_tableView->setKvxTableViewDataSource(nullptr);
    m_tableView->setKvxTableViewDelegate(nullptr);
}

void SelectSearchView::resizeEvent(QResizeEvent*)
{
    m_tableView->setGeometry(rect());
    // The tip stands 50 points above the server button, both centred.
    m_tipsLab->move((width() - m_tipsLab->width()) / 2, (height() - 100) / 2 - 20);
    m_searchBtn->move((width() - m_searchBtn->width()) / 2, height() / 2 - 20);
}

void SelectSearchView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), m_backgroundColor);
}

void SelectSearchView::mousePressEvent(QMouseEvent* event)
{
    // The tabs under the results never see the press.
    event->accept();
}

// Starts over for a new search: paging positions, directory answers and revealed rows are dropped,
// while selectedUsers stays. Titles are expected in the order contacts, groups, discussion groups,
// since the sections are appended in that order and matched to titles by index.
void SelectSearchView::reloadWithArray(const QList<SelectSearchSection>& sections,
                                       const QStringList& titles, const QString& searchStr)
{
    m_contactDic.clear();
    m_contactOrder.clear();
    m_searchIndext = 0;
    // An answer still on its way for the previous key carries the old number and is dropped when
    // it arrives.
    ++m_searchGeneration;
    m_tableView->show();
    const bool none = sections.isEmpty();
    m_tipsLab->setVisible(none);
    m_searchBtn->setVisible(none);
    m_searchStr = searchStr;
    m_data.clear();
    m_titles = titles;
    m_allContactArray.clear();
    m_allGroupArray.clear();
    m_allDiscussGroupArray.clear();
    m_isContact = m_isGroup = m_isDiscussGroup = false;
    m_isMoreContact = m_isMoreGroup = m_isMoreDiscussGroup = false;
    m_loadGroupCount = m_loadDiscussGroupCount = 0;
    m_groupPoint = m_discussGroupPoint = 0;
    if (titles.isEmpty()) {
        m_tableView->hide();
        m_tipsLab->raise();
        m_searchBtn->raise();
        reloadData();
        return;
    }
    m_isContact = titles.contains(kContactsTitle);
    m_isGroup = titles.contains(kGroupsTitle);
    m_isDiscussGroup = titles.contains(kDiscussTitle);
    for (const SelectSearchSection& section : sections) {
        if (section.isEmpty())
            continue;
        // The first row decides the kind of the whole section. For groups its type decides too: 0
        // sends the section to the discussion groups, any other value to the groups.
        if (std::holds_alternative<std::shared_ptr<AppUser>>(section.first())) {
            for (const auto& row : section)
                if (const auto* user = std::get_if<std::shared_ptr<AppUser>>(&row))
                    m_allContactArray.append(*user);
            m_isMoreContact = m_allContactArray.size() > kSearchFirstRows;
        } else if (const auto* first = std::get_if<std::shared_ptr<AppGroup>>(&section.first())) {
            auto& into = (*first)->type != 0 ? m_allGroupArray : m_allDiscussGroupArray;
            for (const auto& row : section)
                if (const auto* group = std::get_if<std::shared_ptr<AppGroup>>(&row))
                    into.append(*group);
        }
    }
    m_isMoreGroup = m_allGroupArray.size() > kSearchFirstRows;
    m_isMoreDiscussGroup = m_allDiscussGroupArray.size() > kSearchFirstRows;

    SelectSearchSection contacts;
    if (!m_allContactArray.isEmpty()) {
        const qsizetype shown = m_isMoreContact ? kSearchFirstRows : m_allContactArray.size();
        for (qsizetype i = 0; i < shown; ++i)
            contacts.append(m_allContactArray.at(i));
    } else {
        // With no contact found the section still exists, holding the tip row, and its title is
        // moved or added to the front to match.
        contacts.append(m_tipRecord);
        m_titles.removeAll(kContactsTitle);
        m_titles.prepend(kContactsTitle);
    }
    // Added even when all local contacts are shown, because pressing it asks the server rather
    // than uncovering local rows.
    contacts.append(kContactMore);
    m_data.append(contacts);
    // Twelve groups give five rows and the marker, with point at 5 for revealMore to go on from;
    // four groups give four rows, no marker, and counters left at 0.
    auto firstRowsOf = [](const QList<std::shared_ptr<AppGroup>>& all, bool more,
                          const QString& marker, qint64& shown, qint64& point) {
        SelectSearchSection section;
        const qsizetype count = more ? kSearchFirstRows : all.size();
        for (qsizetype i = 0; i < count; ++i)
            section.append(all.at(i));
        if (more) {
            section.append(marker);
            shown = point = kSearchFirstRows;
        }
        return section;
    };
    // The title alone decides, so a titled kind without entries gets an empty section and the
    // indexes still agree with m_titles.
    if (m_isGroup)
        m_data.append(firstRowsOf(m_allGroupArray, m_isMoreGroup, kGroupMore, m_loadGroupCount,
                                  m_groupPoint));
    if (m_isDiscussGroup)
        m_data.append(firstRowsOf(m_allDiscussGroupArray, m_isMoreDiscussGroup, kDiscussMore,
                                  m_loadDiscussGroupCount, m_discussGroupPoint));
    reloadData();
}

void SelectSearchView::reloadData()
{
    m_tableView->reloadData();
}

int SelectSearchView::sectionTitled(const QString& title) const
{
    return int(m_titles.indexOf(title));
}

qint64 SelectSearchView::tableViewNumberOfRowsInSection(KVXTableView*, qint64 section)
{
    return section >= 0 && section < m_data.size() ? m_data.at(section).size() : 0;
}

double SelectSearchView::tableViewHeightForRowAtIndexPath(KVXTableView*, const IndexPath& path)
{
    // For a path out of range value() gives a default row instead of failing, and the height is
    // then 35.
    const SelectSearchRow row = m_data.value(path.section).value(path.row);
    const auto* user = std::get_if<std::shared_ptr<AppUser>>(&row);
    return user && *user == m_tipRecord ? 50 : 35;
}

QWidget* SelectSearchView::tableViewViewForHeaderInSection(KVXTableView* table, qint64 section)
{
    auto* title = qobject_cast<SearchTitleCell*>(
        table->makeViewWithIdentifier(QStringLiteral("SearchTitleCell"), this));
    if (!title) {
        title = new SearchTitleCell(QRect(0, 0, width(), 60));
        TableView::setIdentifier(title, QStringLiteral("SearchTitleCell"));
    }
    title->showDateWithTitle(m_titles.value(section));
    return title;
}

QWidget* SelectSearchView::tableViewViewForIndexPath(KVXTableView* table, const IndexPath& path)
{
    const SelectSearchRow row = m_data.value(path.section).value(path.row);
    const auto* user = std::get_if<std::shared_ptr<AppUser>>(&row);
    if (user && *user == m_tipRecord) {
        auto* tip = qobject_cast<SearchToServerCell*>(
            table->makeViewWithIdentifier(QStringLiteral("SearchToServerCell"), this));
        if (!tip) {
            tip = new SearchToServerCell(QRect(0, 0, width(), 35));
            TableView::setIdentifier(tip, QStringLiteral("SearchToServerCell"));
        }
        tip->transferViewSearchToServerShowData();
        return tip;
    }
    auto* cell = SelectContactCell::reuse(table, QStringLiteral("SearchCell"), this,
                                          QRect(0, 0, width(), 35), this);
    // Section 1, row 3 becomes 1003; tags stay distinct while sections have at most 1000 rows. It
    // is set before the cell is filled, as the avatar load uses it.
    cell->setTag(int(path.section * 1000 + path.row));
    const bool contactsSection = m_titles.value(path.section) == kContactsTitle;
    if (searchRowIsMarker(row)) {
        if (contactsSection)
            cell->showUserData(nullptr, true);
        else
            cell->showGroupData(nullptr, true);
        return cell;
    }
    // The record's flags are rewritten from selectedUsers at each drawing, and before
    // showUserData, which reads them for the check mark.
    if (user && *user) {
        (*user)->isSelected = RecipientMatch::contains(selectedUsers, **user);
        (*user)->isSelectAble = true;
        cell->showUserData(*user, false);
    } else if (const auto* group = std::get_if<std::shared_ptr<AppGroup>>(&row); group && *group) {
        // A picked group reaches the delegate as a user record copied from it, so the comparison
        // is by Jid. An empty Jid matches nothing; otherwise groups without one would pass for
        // each other.
        bool chosen = false;
        for (const auto& chosenUser : std::as_const(selectedUsers))
            if (chosenUser && !(*group)->Jid.isEmpty() && chosenUser->Jid == (*group)->Jid)
                chosen = true;
        (*group)->isSelected = chosen;
        (*group)->isSelectAble = true;
        cell->showGroupData(*group, false);
    }
    return cell;
}

// Shows the next page of groups already in memory; point is the index of the first one not yet
// shown. The marker is removed first and put back last, so it ends the section while anything is
// left. With exactly kPageSize unshown, the else branch adds them all and no marker returns.
void SelectSearchView::revealMore(SelectSearchSection& section,
                                  const QList<std::shared_ptr<AppGroup>>& all, qint64& shown,
                                  qint64& point, const QString& marker)
{
    section.removeAll(SelectSearchRow(marker));
    const qint64 unshown = all.size() - point;
    if (unshown > kPageSize) {
        for (qint64 i = point; i < point + kPageSize; ++i)
            section.append(all.at(i));
        section.append(marker);
        shown += kPageSize;
        point += kPageSize;
    } else {
        for (qint64 i = point; i < all.size(); ++i)
            section.append(all.at(i));
        shown = point = all.size();
    }
}

// Handles a press on a row and returns whether the table may select it: false for markers, for the
// tip row and for a section out of range.
bool SelectSearchView::clickRow(int sectionIndex, int rowIndex)
{
    if (sectionIndex < 0 || sectionIndex >= m_data.size())
        return false;
    SelectSearchSection& section = m_data[sectionIndex];
    const SelectSearchRow row = section.value(rowIndex);
    if (const auto* marker = std::get_if<QString>(&row)) {
        QPointer<SelectSearchView> self(this);
        if (*marker == kContactMore) {
            // The marker goes at once, so this row cannot ask for the same page again; the answer
            // brings it back after a full page.
            section.removeAt(rowIndex);
            reloadData();
            searchContactWithType(1);
        } else if (*marker == kGroupMore) {
            revealMore(section, m_allGroupArray, m_loadGroupCount, m_groupPoint, kGroupMore);
        } else if (*marker == kDiscussMore) {
            revealMore(section, m_allDiscussGroupArray, m_loadDiscussGroupCount,
                       m_discussGroupPoint, kDiscussMore);
        }
        // The table is redrawn after the press that reached it has been handled.
        DispatchQueue::main().async([self] {
            if (self)
                self->reloadData();
        });
        return false;
    }
    const auto* user = std::get_if<std::shared_ptr<AppUser>>(&row);
    return !(user && *user == m_tipRecord);
}

bool SelectSearchView::tableViewShouldSelectRowAtIndexPath(KVXTableView*, const IndexPath& path)
{
    return clickRow(int(path.section), int(path.row));
}

// Turns a section and row into a position in one flat list, where the first four sections carry a
// header row. With 6 rows in section 0, row 2 of section 1 is 6 + 1 + 1 + 2 = 10. A section or row
// that does not exist gives -1.
int SelectSearchView::flatRowOf(int section, int row)
{
    int flat = 0;
    for (int s = 0; s < m_data.size(); ++s) {
        const bool header = s <= 3;
        if (s == section)
            return row >= 0 && row < m_data.at(s).size() ? flat + (header ? 1 : 0) + row : -1;
        flat += int(m_data.at(s).size()) + (header ? 1 : 0);
    }
    return -1;
}

void SelectSearchView::searchBtnClick()
{
    m_searchBtn->hide();
    searchContactWithType(2);
}

// Asks the directory for the page starting at m_searchIndext. Type 1 comes from the contacts' more
// row and replaces that section; type 2 comes from the server button and also settles whether
// table or tip is visible. A key that directoryKey turns into nothing sends no request.
void SelectSearchView::searchContactWithType(int type)
{
    const QString key = SetGroupRequests::directoryKey(m_searchStr);
    if (key.isEmpty())
        return;
    // Captured with the start to check the answer against. Two requests from the same start cannot
    // both add rows: the first page with users moves m_searchIndext, and the second no longer
    // matches.
    const quint64 generation = m_searchGeneration;
    const int start = m_searchIndext;
    QPointer<SelectSearchView> self(this);
    SetGroupRequests::shared().searchUser(
        key, start,
        [self, generation, start, type](bool ok, const QList<std::shared_ptr<AppUser>>& page) {
            // An answer for an older key or page never mixes into what is shown now.
            if (!self || self->m_searchGeneration != generation || self->m_searchIndext != start)
                return;
            if (!ok)
                return;
            SelectSearchView& view = *self;
            if (!page.isEmpty()) {
                for (const auto& user : page) {
                    if (!user || user->profileId.isEmpty())
                        continue;
                    // m_contactOrder remembers where a person first appeared, while the dictionary
                    // takes the newest record, so a person on two pages gets one row.
                    if (!view.m_contactDic.contains(user->profileId))
                        view.m_contactOrder.append(user->profileId);
                    view.m_contactDic.insert(user->profileId, user);
                }
                // Rebuilds m_allContactArray from the friends and the pages received so far, so
                // the section below is made whole rather than extended.
                view.filterContentForSearchText(view.m_searchStr);
                if (type == 1 && !view.m_data.isEmpty())
                    view.m_data.removeFirst();
                SelectSearchSection contacts;
                for (const auto& user : std::as_const(view.m_allContactArray))
                    contacts.append(user);
                // A full page may be followed by another, so the marker returns; a shorter one
                // ends the paging.
                if (page.size() >= kPageSize)
                    contacts.append(kContactMore);
                view.m_data.prepend(contacts);
                // Advances by the whole page, users skipped above included, so the next start lies
                // past the rows already received.
                view.m_searchIndext += int(page.size());
            }
            // Runs for an empty page too. With nobody to show, the first section, which may hold
            // just the tip row, is taken out and the contacts title with it, so the other sections
            // still match theirs.
            bool anyPerson = false;
            for (const auto& user : std::as_const(view.m_allContactArray))
                if (user && user != view.m_tipRecord)
                    anyPerson = true;
            if (anyPerson) {
                if (view.m_titles.value(0) != kContactsTitle) {
                    view.m_titles.removeAll(kContactsTitle);
                    view.m_titles.prepend(kContactsTitle);
                }
            } else {
                if (!view.m_data.isEmpty())
                    view.m_data.removeFirst();
                view.m_titles.removeAll(kContactsTitle);
            }
            if (type == 2) {
                view.m_searchBtn->hide();
                view.m_tipsLab->setVisible(view.m_data.isEmpty());
                view.m_tableView->setVisible(!view.m_data.isEmpty());
            }
            view.reloadData();
        });
}

// Rebuilds m_allContactArray for the key: matching friends first, in the cache's order, then the
// directory's people. If friends A and B match and the directory gave B and C, the result is A, B,
// C, with B's record taken from the directory.
void SelectSearchView::filterContentForSearchText(const QString& key)
{
    m_friendDic.clear();
    QStringList order;
    for (const auto& user : NBCacheManager::sharedInstance().friendsData()) {
        if (!user || LittleHelperAddress::isHelper(user->profileId))
            continue;
        if (!m_friendDic.contains(user->profileId))
            order.append(user->profileId);
        m_friendDic.insert(user->profileId, user);
    }
    const bool byPinyin = ContactSearchMatch::pinyinKey(key);
    QHash<QString, std::shared_ptr<AppUser>> kept;
    QStringList keptOrder;
    for (const QString& id : std::as_const(order)) {
        const auto user = m_friendDic.value(id);
        if (ContactSearchMatch::matchName(user, key, byPinyin) ||
            ContactSearchMatch::matchPhone(user, key)) {
            kept.insert(id, user);
            keptOrder.append(id);
        }
    }
    // The directory's answers stay, whether or not their names hold the key.
    for (const QString& id : std::as_const(m_contactOrder)) {
        const auto user = m_contactDic.value(id);
        ContactSearchMatch::matchName(user, key, byPinyin);
        if (!kept.contains(id))
            keptOrder.append(id);
        kept.insert(id, user);
    }
    // The signed-in user is left out, by profileId or by account. An empty account is not
    // compared, or it would also drop users without one.
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    m_allContactArray.clear();
    for (const QString& id : std::as_const(keptOrder)) {
        const auto user = kept.value(id);
        if (!user || (me && (id == me->profileId ||
                             (!me->account.isEmpty() && user->account == me->account))))
            continue;
        m_allContactArray.append(user);
    }
}

// The answer travels back to the row, which turns its check mark on when this is true.
bool SelectSearchView::didSelectUser(const std::shared_ptr<AppUser>& user)
{
    return PickingContract::passPick(
        m_delegate, this, &ClickSelectSearchCellDelegate::didSearchSelectTableUser, user);
}

void SelectSearchView::cancelSelectUser(const std::shared_ptr<AppUser>& user)
{
    PickingContract::passCancel(m_delegate,
                                &ClickSelectSearchCellDelegate::cancelSearchSelectTableUser, user);
}
