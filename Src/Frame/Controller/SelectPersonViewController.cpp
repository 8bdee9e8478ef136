/*
 * Runs a recipient picker: a search field above tabs for recent chats, organisation, friends and
 * groups, with a single choice in type 0 and several in type 1. setSelectWithType starts each
 * opening by loading the lists from the caches and filling the tabs. addSelectObject and
 * removeSelectObject change selectedItems, the master choice, which is copied to every list before
 * a queued redraw. Meanwhile a timer reads the letters of the names in slices, so that
 * filterContentForSearchText can pass over most names cheaply. Confirm and cancel both close the
 * window and forget the choice.
 */
#include "Frame/Controller/SelectPersonViewController.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/LittleHelperAddress.h"
#include "Base/Tools/UTPinYinHelper.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppView.h"
#include "Contact/CellControls.h"
#include "Frame/Controller/SearchContactView.h"
#include "Frame/MainSideButton.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Platform/NotificationCenter.h"
#include "Search/SearchResources.h"

#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <mutex>

// Q_INIT_RESOURCE must not be used inside a namespace, hence a plain function ahead of the unnamed
// one.
static void initSelectPersonQrc()
{
    Q_INIT_RESOURCE(selectperson);
}

namespace {

constexpr int kSearchHeight = 50;
constexpr int kSwitchHeight = 36;
constexpr int kButtonsHeight = 50;
// A search goes one beyond this: the sixth hit is kept as the sign that there are more.
constexpr qsizetype kShownPeople = 5;

// The name serves as object name, tooltip and stem of both picture names: "最近" loads "最近（普通状态）"
// and "最近（选中状态）". Renaming a button therefore needs pictures to match.
MainSideButton* pickerSwitchButton(const QString& name, QWidget* parent)
{
    auto* button = new MainSideButton(parent);
    button->setObjectName(name);
    button->setCheckable(true);
    button->setImage(
        QPixmap::fromImage(CellControls::image(name + QStringLiteral("（普通状态）"))));
    button->setAlternateImage(
        QPixmap::fromImage(CellControls::image(name + QStringLiteral("（选中状态）"))));
    button->setToolTip(name);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// A group matches by the pinyin of its name or by the name holding the key, whose first
// occurrence is then coloured.
bool pickerGroupMatches(const std::shared_ptr<AppGroup>& group, const QString& key, bool byPinyin)
{
    if (!group)
        return false;
    // Drops the colouring of an earlier search; the record is shared and would otherwise keep it
    // after it stopped matching.
    group->atributeStr = AttributedString(group->gName);
    if (byPinyin && UTPinYinHelper::sharedPinYinHelper().isGroup(group, key, true))
        return true;
    // The plain search comes first: key "ab" in the name "Lab 2" gives position 1 and length 2.
    qsizetype at = group->gName.indexOf(key, 0, Qt::CaseInsensitive);
    qsizetype length = key.size();
    if (at < 0) {
        // Tried only when the plain search fails, with both sides folded alike. An empty folded
        // key is refused, because indexOf would find it at 0 in every name.
        const QString folded = ContactSearchMatch::folded(group->gName);
        const QString foldedKey = ContactSearchMatch::folded(key);
        if (foldedKey.isEmpty() || folded.indexOf(foldedKey) < 0)
            return false;
        // Decomposed letters do not line up with the name: the whole name is marked.
        at = folded.size() == group->gName.size() ? folded.indexOf(foldedKey) : 0;
        // Follows the same test as the position: a name of 4 characters that folds to 5 is marked
        // from 0 over all 4, while one that folds to 4 is marked just where the key lies.
        length = folded.size() == group->gName.size() ? foldedKey.size() : group->gName.size();
    }
    AttributedString marked(group->gName);
    marked.runs.append({at, length, UTPinYinHelper::highlightColor()});
    group->atributeStr = marked;
    return true;
}

// Takes out every entry with this JID, even if it is another record object than the one unticked;
// null entries stay.
void removeByJid(QList<std::shared_ptr<AppUser>>& list, const QString& jid)
{
    // A copy is walked, so removing does not disturb the walk.
    const QList<std::shared_ptr<AppUser>> walk = list;
    for (const auto& user : walk)
        if (user && user->Jid == jid)
            list.removeOne(user);
}

} // namespace

// Builds the fixed frame only. The tabs themselves are made and filled by setSelectWithType, and
// the confirm button stays disabled until something is chosen.
SelectPersonViewController::SelectPersonViewController(QWidget* parent) : QWidget(parent)
{
    static std::once_flag once;
    // However many pickers are made, the resource is registered by the first alone.
    std::call_once(once, initSelectPersonQrc);
    initPickerResources();
    SearchResources::init();
    setObjectName(QStringLiteral("SelectPersonViewController"));
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    searchBackView = new AppView(this);
    searchBackView->setObjectName(QStringLiteral("searchBackView"));
    searchBackView->setGeometry(0, 0, kWidth, kSearchHeight);
    searchBackView->setBackgroundColor(QColor(38, 208, 166));
    searchBar = new AppImageView(searchBackView);
    // The field's picture keeps its 190 x 26 points, centred; the text starts after its lens.
    searchBar->setGeometry((kWidth - 190) / 2, 12, 190, 26);
    searchBar->setImage(CellControls::image(QStringLiteral("搜索框（普通状态）")));
    searchTextFiled = new QLineEdit(searchBackView);
    searchTextFiled->setObjectName(QStringLiteral("searchTextFiled"));
    searchTextFiled->setGeometry((kWidth - 190) / 2 + 30, 14, 152, 22);
    searchTextFiled->setPlaceholderText(QStringLiteral("搜索"));
    searchTextFiled->setFrame(false);
    searchTextFiled->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    connect(searchTextFiled, &QLineEdit::textChanged, this,
            [this](const QString& text) { controlTextDidChange(text); });

    switchBackView = new SPSiwtchTabView(this);
    switchBackView->setGeometry(0, kSearchHeight, kWidth, kSwitchHeight);
    switchBackView->setDelegate(this);
    sessionBtn = pickerSwitchButton(QStringLiteral("最近"), switchBackView);
    orgBtn = pickerSwitchButton(QStringLiteral("组织"), switchBackView);
    friendBtn = pickerSwitchButton(QStringLiteral("好友"), switchBackView);
    groupBtn = pickerSwitchButton(QStringLiteral("群组"), switchBackView);
    // All four start hidden; configureSwitchTabViewBtnType hands over just those the mode uses.
    for (MainSideButton* button : {sessionBtn, orgBtn, friendBtn, groupBtn})
        button->hide();

    selectTabView = new QStackedWidget(this);
    selectTabView->setObjectName(QStringLiteral("selectTabView"));
    const int tabTop = kSearchHeight + kSwitchHeight;
    selectTabView->setGeometry(0, tabTop, kWidth, kHeight - tabTop - kButtonsHeight);
    // Empty holders numbered 0 to 3, into which placeTab puts the tabs; type 1 fills only 0 and 1.
    for (int i = 0; i < 4; ++i) {
        auto* item = new QWidget;
        item->setObjectName(QString::number(i));
        auto* fill = new QVBoxLayout(item);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->setSpacing(0);
        m_tabItems.append(item);
        selectTabView->addWidget(item);
    }

    auto* line = new QWidget(this);
    line->setGeometry(0, kHeight - kButtonsHeight, kWidth, 1);
    line->setStyleSheet(QStringLiteral("background: rgb(225, 225, 225);"));
    cancelButton = new QPushButton(QStringLiteral("取消"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    confirmButton = new QPushButton(QStringLiteral("确定"), this);
    confirmButton->setObjectName(QStringLiteral("confirmButton"));
    const int buttonY = kHeight - kButtonsHeight + 10;
    cancelButton->setGeometry(kWidth - 200, buttonY, 85, 30);
    confirmButton->setGeometry(kWidth - 100, buttonY, 85, 30);
    confirmButton->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: rgb(0, 212, 179); border: none; "
                       "border-radius: 4px; }"
                       "QPushButton:disabled { background: rgb(190, 190, 190); }"));
    cancelButton->setStyleSheet(
        QStringLiteral("QPushButton { color: rgb(72, 72, 72); background: rgb(240, 240, 240); "
                       "border: 1px solid rgb(210, 210, 210); border-radius: 4px; }"));
    connect(confirmButton, &QPushButton::clicked, this, [this] { confirmButtonDown(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancelBtnDown(); });
    personNumLabel = new QLabel(this);
    personNumLabel->setObjectName(QStringLiteral("personNumLabel"));
    personNumLabel->setGeometry(15, buttonY, 100, 30);
    personNumLabel->hide();

    searchShowView = new SelectSearchView(this);
    // Lies exactly over the tabs, so the results cover them while the current tab stays as it is.
    searchShowView->setGeometry(selectTabView->geometry());
    searchShowView->setBackgroundColor(Qt::white);
    searchShowView->setDelegate(this);
    searchShowView->hide();
    searchShowView->isShow = false;
    // The click watcher: a press in the search box shows the results again, one on the tab bar
    // hides them. Only this window's presses are looked at.
    qApp->installEventFilter(this);

    m_lettersTimer = new QTimer(this);
    // With an interval of 0 the timer fires once the waiting events are handled, so input gets its
    // turn between two slices.
    m_lettersTimer->setInterval(0);
    connect(m_lettersTimer, &QTimer::timeout, this, [this] { readLetters(); });

    confirmButton->setEnabled(false);
}

// Continues through contactDic from where the last slice stopped and adds every entry but the
// user's own to m_people. At the end the timer stops, and from then on searches walk m_people
// instead of the dictionary.
void SelectPersonViewController::readLetters()
{
    // About two milliseconds a slice, so that a keystroke never waits long behind one.
    constexpr int kSlice = 3000;
    UTPinYinHelper& helper = UTPinYinHelper::sharedPinYinHelper();
    // Only names read anew count toward the slice; known names and entries that are not people
    // pass without counting.
    for (int n = 0; n < kSlice && m_lettersNext != contactDic.cend(); ++m_lettersNext) {
        const AppUserPtr& user = m_lettersNext.value();
        if (m_lettersNext.key() == m_myProfileId)
            continue;
        // Null entries and other kinds are kept without letters, because the search asks for the
        // kind again. One that has become a person by then is still found, only without the help
        // of its letters.
        if (!user || user->infoType != AppUser::InfoPerson) {
            m_people.push_back({&m_lettersNext.value(), std::nullopt, std::nullopt});
            continue;
        }
        auto known = m_letters.constFind(user.get());
        // m_letters is kept from one opening to the next, so a name read before is not read again.
        // The stored name is compared because the record may have been renamed since; the entry is
        // then read anew and replaced.
        if (known == m_letters.cend() || known->name != user->nickName) {
            PickerLetters entry{user->nickName, 0, nullptr};
            entry.mask = helper.letterMask(user->nickName, &entry.readings);
            known = m_letters.insert(user.get(), std::move(entry));
            ++n;
        }
        // Holds the address of the dictionary's value, not a copy. The folded first character is
        // stored for the search's first pass: "Anna" gives 'a', and an empty name gives nullopt,
        // which equals no character.
        m_people.push_back({&m_lettersNext.value(), *known,
                            user->nickName.isEmpty()
                                ? std::nullopt
                                : std::optional<QChar>(user->nickName.at(0).toCaseFolded())});
    }
    if (m_lettersNext == contactDic.cend())
        m_lettersTimer->stop();
}

SelectPersonViewController::~SelectPersonViewController()
{
    qApp->removeEventFilter(this);
    for (auto* tab : std::initializer_list<QWidget*>{sessionVC, orgVC, friendVC, groupVC})
        if (tab && !tab->parent())
            delete tab;
    if (sessionVC)
        sessionVC->setDelegate(nullptr);
    if (orgVC)
        orgVC->setDelegate(nullptr);
    if (friendVC)
        friendVC->setDelegate(nullptr);
    if (groupVC)
        groupVC->setDelegate(nullptr);
    searchShowView->setDelegate(nullptr);
}

bool SelectPersonViewController::eventFilter(QObject* watched, QEvent* event)
{
    // This filter only watches: every path hands the event on to the base class, so the press
    // still reaches its widget.
    if (event->type() != QEvent::MouseButtonPress)
        return QWidget::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (!widget || !widget->isWidgetType() || widget->window() != window() ||
        mouse->button() != Qt::LeftButton)
        return QWidget::eventFilter(watched, event);
    const QPoint at = widget->mapTo(this, mouse->position().toPoint());
    if (searchBackView->geometry().contains(at)) {
        searchBar->setImage(CellControls::image(QStringLiteral("搜索框（选中状态）")));
        // With an empty field there are no results to show, and only the picture changes.
        if (!searchTextFiled->text().isEmpty() && !searchShowView->isShow)
            setSearchShown(true);
    } else if (switchBackView->geometry().contains(at) && searchShowView->isShow) {
        searchBar->setImage(CellControls::image(QStringLiteral("搜索框（普通状态）")));
        // The typed text stays in the field, so a later press there can bring the same results
        // back.
        setSearchShown(false);
    }
    return QWidget::eventFilter(watched, event);
}

void SelectPersonViewController::setSearchShown(bool shown)
{
    searchShowView->isShow = shown;
    searchShowView->setVisible(shown);
    if (shown)
        searchShowView->raise();
}

// Begins an opening and drops the previous choice. The order matters: initDatawithType makes orgVC
// and loads friendItems and sessionItems, which layTabs then uses, and the delegates can be set
// only once the tabs exist.
void SelectPersonViewController::setSelectWithType(qint64 type)
{
    selectedType = type;
    initDatawithType(type);
    configureSwitchTabViewBtnType(type);
    personNumLabel->show();
    if (type == 0)
        personNumLabel->hide();
    layTabs(type);
    if (sessionVC)
        sessionVC->setDelegate(this);
    if (orgVC)
        orgVC->setDelegate(this);
    if (friendVC)
        friendVC->setDelegate(this);
    if (groupVC)
        groupVC->setDelegate(this);
    confirmButton->setEnabled(!selectedItems.isEmpty());
}

void SelectPersonViewController::initDatawithType(qint64 type)
{
    if (!orgVC)
        orgVC = new SelectOrgMemberViewController;
    orgVC->setSelectType(qint32(type));
    friendItems = NBCacheManager::sharedInstance().friendsData();
    // Works on the picker's own list, so the cache keeps the entry. The loop ends with the first
    // removal, which shifts the indexes behind it.
    for (qsizetype i = 0; i < friendItems.size(); ++i) {
        if (friendItems.at(i) && friendItems.at(i)->profileId == LittleHelperAddress::jid()) {
            friendItems.removeAt(i);
            break;
        }
    }
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    // Empty when nobody is signed in; the test below then switches the own-chat check off rather
    // than comparing peers with an empty id.
    const QString myId = me ? me->profileId : QString();
    sessionItems.clear();
    for (const auto& session : NBSessionMgr::defaultMgr().nbSessionsArray()) {
        if (!session)
            continue;
        const AppUserPtr peer = session->toUser();
        if (!peer || peer->profileId == LittleHelperAddress::jid() ||
            (!myId.isEmpty() && peer->profileId == myId))
            continue;
        // Only people and groups take a forward; notice and service centres and service
        // accounts are left out.
        if (peer->infoType != AppUser::InfoPerson && peer->infoType != AppUser::InfoGroup)
            continue;
        sessionItems.append(peer);
    }
    selectedItems.clear();
    // The people cached now, so that those cached since the last opening are found too: the
    // cache's own snapshot, shared rather than copied; other kinds and the user are passed over
    // when searching.
    contactDic = NBCacheManager::sharedInstance().userInfoDic();
    m_myProfileId = myId;
    // This iterator and the addresses in m_people point into contactDic. Whoever replaces or
    // modifies the dictionary has to restart both, as here, or they may point at entries that are
    // gone.
    m_lettersNext = std::as_const(contactDic).cbegin();
    m_people.clear();
    m_lettersTimer->start();
    // Hits from the former snapshot must not narrow a search in the new one.
    m_hasLastHits = false;
}

void SelectPersonViewController::configureSwitchTabViewBtnType(qint64 type)
{
    // A type other than 0 and 1 leaves the buttons as they were, and layTabs likewise returns
    // without doing anything.
    if (type == 1)
        switchBackView->configureBtn({orgBtn, friendBtn});
    else if (type == 0)
        switchBackView->configureBtn({sessionBtn, orgBtn, friendBtn, groupBtn});
}

void SelectPersonViewController::placeTab(QWidget* tab, int item)
{
    // The item's layout keeps the tab as large as the item, whatever size it had when made.
    QWidget* holder = m_tabItems.at(item);
    // Adding to the layout also changes the parent, so a tab moves only when it sits elsewhere:
    // orgVC goes from item 1 in type 0 to item 0 in type 1. The show() after it undoes the hiding
    // in layTabs.
    if (tab->parentWidget() != holder)
        holder->layout()->addWidget(tab);
    tab->show();
}

void SelectPersonViewController::layTabs(qint64 type)
{
    if (type != 0 && type != 1)
        return;
    // A tab kept from another mode leaves its item first.
    for (QWidget* tab : std::initializer_list<QWidget*>{sessionVC, orgVC, friendVC, groupVC})
        if (tab)
            tab->hide();
    // Tabs are made once and reused by later openings. orgVC needs no test here, since
    // initDatawithType has already made it.
    if (!friendVC)
        friendVC = new SelectFriendViewController;
    if (type == 0) {
        if (!sessionVC)
            sessionVC = new SelectSessionViewController;
        placeTab(sessionVC, 0);
        sessionVC->initDataWithListUsers(sessionItems, {}, {});
        placeTab(orgVC, 1);
        orgVC->setForeSelectedUsers({});
        orgVC->SelectedUsers.clear();
        m_orgTreeStale = true;
        placeTab(friendVC, 2);
        fillFriendsTab();
        if (!groupVC)
            groupVC = new SelectGroupListViewController;
        placeTab(groupVC, 3);
        groupVC->SelectedUsers.clear();
        groupVC->initData();
    } else {
        // A session tab left from type 0 remains in item 0 as well, but hidden, and a hidden
        // widget takes no room in the layout.
        placeTab(orgVC, 0);
        orgVC->setForeSelectedUsers({});
        orgVC->SelectedUsers.clear();
        m_orgTreeStale = true;
        placeTab(friendVC, 1);
        fillFriendsTab();
    }
    selectTabView->setCurrentIndex(0);
    // In type 1 the organisation is item 0, so its tree is built right here. In type 0 item 0
    // holds the recent chats, and the tree waits until its button is pressed.
    showOrgTreeIfShown();
}

// Acts only when the tree is stale and its tab is the current page of the stack. isVisibleTo
// judges visibility relative to the stack, so this works before the window itself is shown.
void SelectPersonViewController::showOrgTreeIfShown()
{
    // The organisation tree is copied from the cache when its tab is first shown in an opening:
    // a large organisation takes a while, which the opening itself need not wait for.
    if (!m_orgTreeStale || !orgVC || !orgVC->isVisibleTo(selectTabView) ||
        selectTabView->currentWidget() != orgVC->parentWidget())
        return;
    m_orgTreeStale = false;
    orgVC->reloadDataHasMe(false);
}

void SelectPersonViewController::fillFriendsTab()
{
    // The same friends as last time are not sorted by their names again.
    if (friendVC->ListContacts == friendItems && !friendItems.isEmpty()) {
        // Only the marks are reset. The comparison goes by shared pointer, so the same records in
        // the same order count as the same friends; an empty list takes the full path below.
        friendVC->SelectedUsers.clear();
        friendVC->ForeSelectedUsers.clear();
        friendVC->reloadData();
        return;
    }
    friendVC->initDataWithListUsers(friendItems, {}, {});
}

void SelectPersonViewController::SPSwitchBtnDown(QAbstractButton* button)
{
    // The tag is used as the item number, so in type 1 the organisation button must carry 0 and
    // the friends button 1, as layTabs places them. A button without the property reads as 0.
    const int index = button->property("tag").toInt();
    if (index >= 0 && index < selectTabView->count())
        selectTabView->setCurrentIndex(index);
    showOrgTreeIfShown();
}

// Each list draws its marks from its own copy of the choice, so a change to selectedItems has to
// pass through here before any redraw, or the tabs would show different choices.
void SelectPersonViewController::syncChoiceLists()
{
    if (sessionVC)
        sessionVC->SelectedUsers = selectedItems;
    if (orgVC)
        orgVC->SelectedUsers = selectedItems;
    if (friendVC)
        friendVC->SelectedUsers = selectedItems;
    if (groupVC)
        groupVC->SelectedUsers = selectedItems;
    searchShowView->selectedUsers = selectedItems;
}

void SelectPersonViewController::addSelectObject(const std::shared_ptr<AppUser>& record, int type)
{
    if (!record)
        return;
    // One recipient at most in forwarding mode; several, each once, otherwise.
    if (selectedType == 0)
        selectedItems.clear();
    // Picking B after A leaves only B in type 0, but A and B in type 1. The test also keeps a
    // recipient picked on two tabs from entering twice.
    if (!RecipientMatch::contains(selectedItems, *record))
        selectedItems.append(record);
    syncChoiceLists();
    reloadOtherTableView(type);
}

// Type 1 takes out the entries with the record's JID; type 0 holds one recipient at most, so the
// list is simply emptied. A null record changes no choice but still leads to a redraw.
void SelectPersonViewController::removeSelectObject(const std::shared_ptr<AppUser>& record,
                                                    int type)
{
    if (record && selectedType == 1) {
        removeByJid(selectedItems, record->Jid);
        syncChoiceLists();
    } else if (record && selectedType == 0) {
        selectedItems.clear();
        syncChoiceLists();
    }
    reloadOtherTableView(type);
}

// The argument is ignored: all lists are redrawn, including the one that reported. The confirm
// button follows the choice at once, while the redraw waits for the event loop.
void SelectPersonViewController::reloadOtherTableView(int)
{
    confirmButton->setEnabled(!selectedItems.isEmpty());
    // The row that reported the pick marks itself once the report returns: the lists are redrawn
    // after that, so that no row is reused under it meanwhile.
    if (m_redrawPending)
        return;
    // Several changes before the queued call runs end in a single redraw. As `this` is the context
    // object, the call is dropped if the picker is destroyed first.
    m_redrawPending = true;
    QMetaObject::invokeMethod(
        this, [this] { redrawLists(); }, Qt::QueuedConnection);
}

void SelectPersonViewController::redrawLists()
{
    // Cleared before the reloads, so that a change reported during them can queue another redraw.
    m_redrawPending = false;
    if (sessionVC)
        sessionVC->reloadData();
    if (orgVC)
        orgVC->reloadData();
    if (friendVC)
        friendVC->reloadData();
    if (groupVC)
        groupVC->reloadData();
    searchShowView->reloadData();
}

void SelectPersonViewController::confirmButtonDown()
{
    // The caller reads the choice inside this call, before it is forgotten.
    if (confirmSubject)
        confirmSubject();
    window()->close();
    NotificationCenter::defaultCenter().post(
        QStringLiteral("Notification_cancleBuildGroupGroupGrayView"));
    clearData();
}

// Ends like a confirm, except that confirmSubject is not called.
void SelectPersonViewController::cancelBtnDown()
{
    window()->close();
    NotificationCenter::defaultCenter().post(
        QStringLiteral("Notification_cancleBuildGroupGroupGrayView"));
    clearData();
}

void SelectPersonViewController::clearData()
{
    // The empty choice is handed to the lists first, so the reloads below draw their rows without
    // marks.
    selectedItems.clear();
    syncChoiceLists();
    // A stale tree has not been shown in this opening; skipping it avoids copying the organisation
    // just to clear marks.
    if (orgVC && !m_orgTreeStale)
        orgVC->reloadDataHasMe(false);
    if (sessionVC)
        sessionVC->reloadData();
    if (friendVC)
        friendVC->reloadData();
    if (groupVC)
        groupVC->reloadData();
    searchShowView->reloadData();
    setSearchShown(false);
    {
        // Without the blocker, clear() would call controlTextDidChange and start a search for the
        // empty key. The remembered hits therefore survive here and are dropped by
        // initDatawithType at the next opening.
        const QSignalBlocker quiet(searchTextFiled);
        searchTextFiled->clear();
    }
    searchBar->setImage(CellControls::image(QStringLiteral("搜索框（普通状态）")));
    selectTabView->setCurrentIndex(0);
    confirmButton->setEnabled(false);
}

void SelectPersonViewController::controlTextDidChange(const QString& typed)
{
    QString text = typed;
    if (text.size() > kMaxSearchLength) {
        text.truncate(kMaxSearchLength);
        // Writing the shortened text back would otherwise raise textChanged and enter this method
        // a second time. The search below uses the shortened text too.
        const QSignalBlocker quiet(searchTextFiled);
        searchTextFiled->setText(text);
    }
    filterContentForSearchText(text);
    // Rows and choice are in place before the view is shown, so it does not appear with the rows
    // of the previous key. An empty text hides it.
    searchShowView->reloadWithArray(resultsData, sectionTitleArray, text);
    searchShowView->setSelectedUsers(selectedItems);
    setSearchShown(!text.isEmpty());
}

// Searches people in up to two passes and groups in one, then builds at most three titled
// sections. People are cut off after the sixth hit and groups are not, which is why only people
// need a flag telling whether the remembered hits are complete.
void SelectPersonViewController::filterContentForSearchText(const QString& key)
{
    contactResult.clear();
    deptGroupResult.clear();
    discussGroupResult.clear();
    resultsData.clear();
    sectionTitleArray.clear();
    if (key.isEmpty()) {
        // After the field was emptied, the next key starts from the whole directory again.
        m_hasLastHits = false;
        return;
    }
    const bool byPinyin = ContactSearchMatch::pinyinKey(key);
    // Only the first five people ever show (more come from the directory), the names that begin
    // with the key's first character first: those are looked for first, then the others until a
    // sixth tells that there are more.
    const QChar lead = key.at(0);
    // Whatever matches a longer key matched its beginning: after a search that read every name,
    // typing on looks among its hits only.
    const bool narrow = m_hasLastHits && !m_lastKey.isEmpty() && key.startsWith(m_lastKey);
    // If "li" found 3 people, typing on to "lin" looks at those 3 alone. If it found 6, the search
    // had stopped early, and "lin" has to go through the directory again.
    const bool fromLast = narrow && m_lastPeopleComplete;
    // One bit for each Latin letter, case ignored: "Cab" sets bits 0, 1 and 2, which makes 7.
    // Digits, Chinese characters and the like set none.
    quint32 keyLetters = 0;
    for (const QChar c : key) {
        const char16_t u = c.toLower().unicode();
        if (u >= u'a' && u <= u'z')
            keyLetters |= quint32(1) << (u - u'a');
    }
    const QChar foldedLead = lead.toCaseFolded();
    // Passed along wherever no prepared readings of a name are at hand.
    static const UTPinYinHelper::PreparedName unread;
    // Visits the people to search (only those whose names begin with the key's first character
    // when `leadOnly` is set), in the directory's order, while `visit` asks for more.
    auto eachPerson = [&](bool leadOnly, auto&& visit) {
        auto leads = [&](const AppUserPtr& user) {
            return !user->nickName.isEmpty() && user->nickName.at(0).toCaseFolded() == foldedLead;
        };
        if (fromLast) {
            // At most five remembered hits are left here, so they go to the full match without a
            // look at their letters.
            for (const AppUserPtr& user : std::as_const(m_lastPeople))
                if ((!leadOnly || leads(user)) && !visit(user, unread))
                    return;
            return;
        }
        // Every person's letters read: the array holds the directory's people in its order.
        if (m_lettersNext == contactDic.cend()) {
            // The records lie apart in memory and each one is read for its kind and name: the
            // ones a few steps ahead are fetched while this one is looked at.
            constexpr size_t kAhead = 8;
            for (size_t i = 0; i < m_people.size(); ++i) {
                // The bound keeps the look-ahead inside the array; for the last eight entries
                // nothing is fetched. The fetch is a mere hint to the processor and does not
                // change the result.
                if (i + kAhead < m_people.size())
                    if (const AppUser* ahead = m_people[i + kAhead].user->get()) {
                        __builtin_prefetch(&ahead->infoType);
                        __builtin_prefetch(&ahead->nickName);
                    }
                const PickerPerson& person = m_people[i];
                const AppUserPtr& user = *person.user;
                if (!user || user->infoType != AppUser::InfoPerson)
                    continue;
                // The name as read, mostly the very same text: its letters and first character
                // hold without reading it again.
                const QString& name = user->nickName;
                // Equal size and the same data address mean the same shared text, which settles
                // most names without comparing characters. A renamed record is not current, and
                // its old letters and first character are then left unused.
                const bool current = person.letters && person.letters->name.size() == name.size() &&
                                     (person.letters->name.constData() == name.constData() ||
                                      person.letters->name == name);
                if (leadOnly && !(current ? person.lead == foldedLead : leads(user)))
                    continue;
                // A key with no Latin letter has no bits to test, and outside pinyin matching the
                // readings are not passed on, so the name goes straight to the visitor.
                if (!keyLetters && !byPinyin) {
                    if (!visit(user, unread))
                        return;
                    continue;
                }
                // For the key "li" a name whose mask lacks l or i is passed over without the
                // dearer match. A name that is not current has no valid mask and is never passed
                // over here.
                if (current && (keyLetters & ~person.letters->mask))
                    continue;
                if (!visit(user, current ? person.letters->readings : unread))
                    return;
            }
            return;
        }
        // While the timer is still reading, the dictionary itself is walked with the letters known
        // so far, and unread names get the full match. The user's own entry is skipped by its key
        // here; in m_people it was left out from the start.
        for (auto it = contactDic.cbegin(); it != contactDic.cend(); ++it) {
            const AppUserPtr& user = it.value();
            if (!user || user->infoType != AppUser::InfoPerson || it.key() == m_myProfileId)
                continue;
            // The cheaper test first: it passes over most names without a look-up.
            if (leadOnly && !leads(user))
                continue;
            if (!keyLetters && !byPinyin) {
                if (!visit(user, unread))
                    return;
                continue;
            }
            const auto known = m_letters.constFind(user.get());
            const bool current = known != m_letters.cend() && known->name == user->nickName;
            if (current && (keyLetters & ~known->mask))
                continue;
            if (!visit(user, current ? known->readings : unread))
                return;
        }
    };
    SelectSearchSection people;
    // The first pass's hits by address: the second pass sees those names again and must not add
    // them twice.
    QList<const AppUser*> leading;
    eachPerson(true, [&](const AppUserPtr& user, const UTPinYinHelper::PreparedName& readings) {
        if (ContactSearchMatch::matchName(user, key, byPinyin, readings)) {
            people.append(user);
            leading.append(user.get());
        }
        // Asks for more up to the fifth hit and ends the walk with the sixth.
        return people.size() <= kShownPeople;
    });
    // With two hits from the first pass, the second adds up to four and stops at six in all. Six
    // from the first pass make the second needless.
    if (people.size() <= kShownPeople) {
        eachPerson(false,
                   [&](const AppUserPtr& user, const UTPinYinHelper::PreparedName& readings) {
                       if (!leading.contains(user.get()) &&
                           ContactSearchMatch::matchName(user, key, byPinyin, readings))
                           people.append(user);
                       return people.size() <= kShownPeople;
                   });
    }
    // Five hits or fewer: every name was read, and these are all the hits there are.
    m_lastPeopleComplete = people.size() <= kShownPeople;
    m_lastPeople.clear();
    // The rows can hold a person or a group, but this section was given people only, so std::get
    // always finds the type it asks for.
    for (const auto& row : std::as_const(people))
        m_lastPeople.append(std::get<AppUserPtr>(row));
    for (const auto& row : std::as_const(people))
        contactResult.append(std::get<AppUserPtr>(row));
    // Group hits are never cut off, so the lists of the shorter key hold every candidate and can
    // be narrowed even where the people must be searched afresh.
    if (narrow) {
        for (const auto& group : std::as_const(m_lastDept))
            if (pickerGroupMatches(group, key, byPinyin))
                deptGroupResult.append(group);
        for (const auto& group : std::as_const(m_lastDiscuss))
            if (pickerGroupMatches(group, key, byPinyin))
                discussGroupResult.append(group);
    } else {
        NBCacheManager& cache = NBCacheManager::sharedInstance();
        // No list from the cache simply means no rows of this kind.
        if (const auto groups = cache.deptGroupData())
            for (const auto& group : *groups)
                if (pickerGroupMatches(group, key, byPinyin))
                    deptGroupResult.append(group);
        if (const auto groups = cache.discussGroupData())
            for (const auto& group : *groups)
                if (pickerGroupMatches(group, key, byPinyin))
                    discussGroupResult.append(group);
    }
    // Stored only now, since the narrowing above still reads the previous lists. Going back from
    // "lin" to "li" is not narrowed, because "li" does not begin with "lin", and starts from the
    // full lists.
    m_lastKey = key;
    m_lastDept = deptGroupResult;
    m_lastDiscuss = discussGroupResult;
    m_hasLastHits = true;

    // Title and rows are appended in pairs and an empty kind adds neither, so an index means the
    // same section in both lists. Hits among people and discussion groups alone give 0 and 1.
    if (!people.isEmpty()) {
        sectionTitleArray.append(QStringLiteral("联系人"));
        resultsData.append(people);
    }
    if (!deptGroupResult.isEmpty()) {
        sectionTitleArray.append(QStringLiteral("群组"));
        SelectSearchSection section;
        for (const auto& group : std::as_const(deptGroupResult))
            section.append(group);
        resultsData.append(section);
    }
    if (!discussGroupResult.isEmpty()) {
        sectionTitleArray.append(QStringLiteral("讨论组"));
        SelectSearchSection section;
        for (const auto& group : std::as_const(discussGroupResult))
            section.append(group);
        resultsData.append(section);
    }
}
