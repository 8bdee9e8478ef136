/*
 * Runs the window in which people are picked for a new group or invited into an existing one.
 * Picks arrive from the organization tab, the friends tab and the search list; pick() and unpick()
 * copy each change into the lists of those views and of the choice table. Search works on a
 * snapshot of the contact cache whose names are read in slices by a timer, so that a bit mask can
 * discard most non-matching names cheaply. ForeSelectedUsers must be filled before setType(),
 * which prepares the views, and closing the window empties the selections again.
 */
#include "Frame/Controller/SetGroupViewController.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/LittleHelperAddress.h"
#include "Base/Tools/UTPinYinHelper.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppView.h"
#include "Contact/CellControls.h"
#include "Frame/Controller/SetGroupChoiceTable.h"
#include "Frame/MainSideButton.h"
#include "Frame/NotificationObservers.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/NotificationCenter.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>

namespace {

constexpr int kMaxSearchLength = 50;
constexpr int kCustomGroupPickLimit = 498;

// A name's or a key's characters as bits: 0-25 the letters, 26-63 a sketch of the Chinese
// characters (one bit each by code). A name's other characters beyond ASCII (which may fold into
// another) set the whole sketch; a key's only add what they must find.
constexpr int kSetGroupHanBits = 38;
constexpr quint64 kSetGroupAllHan = ~quint64(0) << 26;

// Looks at one UTF-16 unit. Characters beyond the basic plane arrive as surrogates, which lie
// above 0x9FFF and so count as not Chinese here.
bool setGroupIsHan(char16_t u)
{
    return u >= 0x3400 && u <= 0x9FFF;
}

// ASCII is skipped because the name's letters come from the pinyin helper's mask, which
// readLetters() joins to this one.
quint64 setGroupNameSketch(const QString& name)
{
    quint64 bits = 0;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x80)
            continue;
        if (!setGroupIsHan(u))
            return kSetGroupAllHan;
        // The character 0x4E2D is 20013, and 20013 % 38 = 25, so it sets bit 51. Codes 38 apart
        // share a bit: a set bit means "perhaps", and only a clear one proves absence.
        bits |= quint64(1) << (26 + u % kSetGroupHanBits);
    }
    return bits;
}

// "Li" sets bits 11 and 8, whatever the case. Digits and other signs add nothing, so a key made
// only of them gives 0 and rules nobody out. The Chinese formula must stay the same as in
// setGroupNameSketch(), or matching names would be discarded.
quint64 setGroupKeyBits(const QString& key)
{
    quint64 bits = 0;
    for (const QChar c : key) {
        const char16_t u = c.unicode();
        if (u >= u'a' && u <= u'z')
            bits |= quint64(1) << (u - u'a');
        else if (u >= u'A' && u <= u'Z')
            bits |= quint64(1) << (u - u'A');
        else if (setGroupIsHan(u))
            bits |= quint64(1) << (26 + u % kSetGroupHanBits);
    }
    return bits;
}

QPixmap setGroupImage(const QString& name)
{
    return QPixmap::fromImage(CellControls::image(name));
}

// Compares accounts, not pointers, and removes the first match only. Null entries are passed over.
bool removeByAccount(QList<std::shared_ptr<AppUser>>& users, const QString& account)
{
    for (qsizetype i = 0; i < users.size(); ++i) {
        if (users.at(i) && users.at(i)->account == account) {
            users.removeAt(i);
            return true;
        }
    }
    return false;
}

} // namespace

SetGroupViewController::SetGroupViewController(QWidget* parent)
    : QWidget(parent), m_observers(std::make_unique<NotificationObservers>(this))
{
    setObjectName(QStringLiteral("SetGroupViewController"));
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    headView = new AppView(this);
    headView->setObjectName(QStringLiteral("headView"));
    headView->setGeometry(0, 0, kWidth, kHeadHeight);
    headView->setBackgroundColor(QColor(0, 212, 179));
    headView->setCanDrag(false);
    titleLabel = new QLabel(headView);
    titleLabel->setGeometry(260, 20, 180, 30);
    titleLabel->setStyleSheet(QStringLiteral("color: white; font-size: 16px;"));
    closeButton = new QPushButton(QStringLiteral("×"), headView);
    closeButton->setObjectName(QStringLiteral("closeSetGroup"));
    closeButton->setToolTip(QStringLiteral("关闭"));
    closeButton->setFocusPolicy(Qt::NoFocus);
    closeButton->setGeometry(kWidth - 34, 6, 28, 28);
    closeButton->setStyleSheet(QStringLiteral(
        "QPushButton { border: none; color: white; font-size: 20px; background: transparent; }"
        "QPushButton:hover { color: rgb(230, 230, 230); }"));
    connect(closeButton, &QPushButton::clicked, this, [this] { closeWindow(); });

    searchBarView = new AppImageView(headView);
    searchBarView->setGeometry(22, 26, 200, 24);
    searchTextField = new QLineEdit(headView);
    searchTextField->setObjectName(QStringLiteral("searchTextField"));
    searchTextField->setGeometry(58, 27, 158, 22);
    searchTextField->setPlaceholderText(QStringLiteral("搜索"));
    searchTextField->setFrame(false);
    searchTextField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    searchTextField->installEventFilter(this);
    // textEdited reports the user's typing but not setText() or clear(), so the code can change
    // the field without starting another search.
    connect(searchTextField, &QLineEdit::textEdited, this,
            [this](const QString& text) { searchTextChanged(text); });
    connect(searchTextField, &QLineEdit::editingFinished, this, [this] {
        setSearchBarImage(searchTextField->text().isEmpty() ? QStringLiteral("搜索框（普通状态）")
                                                            : QStringLiteral("搜索框（选中状态）"));
    });
    setSearchBarImage(QStringLiteral("搜索框（普通状态）"));

    orgBtn = new MainSideButton(this);
    orgBtn->setObjectName(QStringLiteral("orgBtn"));
    friendBtn = new MainSideButton(this);
    friendBtn->setObjectName(QStringLiteral("friendBtn"));
    const QList<std::pair<MainSideButton*, QString>> tabs = {{orgBtn, QStringLiteral("组织")},
                                                             {friendBtn, QStringLiteral("好友")}};
    // The index serves as button tag and as page number of selectTabView, so this order must match
    // the order of the addWidget() calls below.
    for (int i = 0; i < tabs.size(); ++i) {
        MainSideButton* button = tabs.at(i).first;
        button->setTag(i);
        button->setCheckable(true);
        button->setImage(setGroupImage(tabs.at(i).second + QStringLiteral("（普通状态）")));
        button->setAlternateImage(
            setGroupImage(tabs.at(i).second + QStringLiteral("（选中状态）")));
        button->setGeometry(i * (kLeftWidth / 2), kHeadHeight, kLeftWidth / 2, 36);
        button->setToolTip(tabs.at(i).second);
        connect(button, &QAbstractButton::clicked, this, [this, i] { btnClick(i); });
    }

    selectTabView = new QStackedWidget(this);
    selectTabView->setObjectName(QStringLiteral("selectTabView"));
    selectTabView->setGeometry(0, kHeadHeight + 36, kLeftWidth, kHeight - kHeadHeight - 36);
    // Created without a parent; addWidget() gives them to the stacked widget, which then owns
    // them.
    orgVC = new SelectOrgMemberViewController;
    friendVC = new SelectFriendViewController;
    selectTabView->addWidget(orgVC);
    selectTabView->addWidget(friendVC);
    orgVC->setDelegate(this);
    friendVC->setDelegate(this);

    choiceView = new AppView(this);
    choiceView->setObjectName(QStringLiteral("choiceView"));
    choiceView->setGeometry(kLeftWidth, kHeadHeight, kWidth - kLeftWidth, kHeight - kHeadHeight);
    choiceView->setBackgroundColor(Qt::white);
    choiceView->setCanDrag(false);
    auto* separator = new QWidget(choiceView);
    separator->setGeometry(0, 0, 1, choiceView->height());
    separator->setStyleSheet(QStringLiteral("background: rgb(225, 225, 225);"));
    setGroupChoiceTable = new SetGroupChoiceTable(choiceView);
    setGroupChoiceTable->setGeometry(1, 0, choiceView->width() - 1, choiceView->height() - 60);
    creatBtn = new QPushButton(choiceView);
    creatBtn->setObjectName(QStringLiteral("creatBtn"));
    creatBtn->setGeometry((choiceView->width() - 120) / 2, choiceView->height() - 48, 120, 34);
    creatBtn->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: rgb(0, 212, 179); border: none; "
                       "border-radius: 4px; font-size: 14px; }"
                       "QPushButton:disabled { background: rgb(190, 190, 190); }"));
    connect(creatBtn, &QPushButton::clicked, this, [this] { createGroup(); });

    orgBtn->setChecked(true);
    // The current tab's button stays disabled, as a second click on a checkable button would
    // uncheck it.
    orgBtn->setEnabled(false);
    m_previousBtn = orgBtn;
    creatBtn->setEnabled(false);
    m_searchTagRect = selectTabView->geometry();

    // The notification is shared by name, so the sender is compared: only removals from this
    // window's own table count.
    m_observers->observe(QStringLiteral("RemoveContacts"), [this](const Notification& note) {
        if (note.object.value<QObject*>() == setGroupChoiceTable)
            contactRemoveUser(note.userInfo.value(QStringLiteral("selectedUser"))
                                  .value<std::shared_ptr<AppUser>>());
    });
    m_lettersTimer = new QTimer(this);
    // With interval 0 the timer fires each time the event loop has dealt with its pending events,
    // so reading goes on between keystrokes and repaints.
    m_lettersTimer->setInterval(0);
    connect(m_lettersTimer, &QTimer::timeout, this, [this] { readLetters(); });
    m_observers->observe(QStringLiteral("tableRefresh"),
                         [this](const Notification&) { reloadGroupLocalContactData(); });
}

SetGroupViewController::~SetGroupViewController()
{
    // The child views are destroyed only later, in the QWidget base destructor. Cutting the
    // observers and delegates first keeps them from calling into an object that is already partly
    // gone.
    m_observers->removeAll();
    orgVC->setDelegate(nullptr);
    friendVC->setDelegate(nullptr);
    if (m_searchShowView)
        m_searchShowView->setViewDelegate(nullptr);
}

void SetGroupViewController::setSearchBarImage(const QString& name)
{
    searchBarView->setImage(CellControls::image(name));
}

bool SetGroupViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == searchTextField && event->type() == QEvent::MouseButtonPress)
        setSearchBarImage(QStringLiteral("搜索框（选中状态）"));
    return QWidget::eventFilter(watched, event);
}

// Takes ForeSelectedUsers as it stands, so the caller sets that first. For a type outside 0, 2, 6
// and 7 the contact data is refreshed, but the title, the button text and m_type keep their
// earlier values.
void SetGroupViewController::setType(int type)
{
    orgVC->setSelectType(type);
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    listContacts.clear();
    bool helperSkipped = false;
    for (const AppUserPtr& user : NBCacheManager::sharedInstance().friendsData()) {
        // Only the first helper account found is left out of the friends; the flag also saves
        // testing the rest.
        if (!helperSkipped && user && LittleHelperAddress::isHelper(user->profileId)) {
            helperSkipped = true;
            continue;
        }
        if (user)
            listContacts.append(user);
    }
    reloadGroupLocalContactData();
    // Started here regardless of visibility, since the window may not be shown yet and
    // reloadGroupLocalContactData() starts the timer only for a visible one.
    m_lettersTimer->start();
    switch (type) {
    case 0:
    case 2:
    case 6:
    case 7:
        orgVC->setForeSelectedUsers(ForeSelectedUsers);
        orgVC->reloadDataHasMe(true);
        setGroupChoiceTable->ForeSelectedUsers = ForeSelectedUsers;
        setGroupChoiceTable->type = type;
        headView->setCanDrag(type == 2 || type == 7);
        break;
    default:
        return;
    }
    friendVC->initDataWithListUsers(listContacts, selectedUsers, ForeSelectedUsers);
    m_type = type;
    titleLabel->setText(type == 0   ? QStringLiteral("创建讨论组")
                        : type == 6 ? QStringLiteral("创建自建群")
                                    : QStringLiteral("邀请新成员"));
    creatBtn->setText(type == 2 || type == 7 ? QStringLiteral("邀请") : QStringLiteral("创建"));
    judgementStatus();
}

void SetGroupViewController::reloadGroupLocalContactData()
{
    // A refreshed cache replaces or adds records; the snapshot holds them all.
    contactDic = NBCacheManager::sharedInstance().userInfoDic();
    m_lastSearch.clear();
    m_lastHits.clear();
    m_lastHitLetters.clear();
    m_letters.clear();
    m_letters.reserve(size_t(contactDic.size()));
    m_lettersNext = std::as_const(contactDic).cbegin();
    // A hidden window reads them when it is next opened (setType).
    if (window()->isVisible())
        m_lettersTimer->start();
}

// Reads the next slice of names; 7000 records take three calls of 3000, 3000 and 1000. After each
// call m_letters covers exactly the records before m_lettersNext, and filterLocally() relies on
// that split to visit each record once.
void SetGroupViewController::readLetters()
{
    // About two milliseconds a slice, so that a keystroke never waits long behind one.
    constexpr int kSlice = 3000;
    UTPinYinHelper& helper = UTPinYinHelper::sharedPinYinHelper();
    for (int n = 0; n < kSlice && m_lettersNext != contactDic.cend(); ++n, ++m_lettersNext) {
        const AppUserPtr& user = m_lettersNext.value();
        // The nickname is copied so that the filter can tell when the record has been renamed
        // since. Null users get an entry too, which the filter skips.
        Letters entry{user, user ? user->nickName : QString(), 0, nullptr};
        if (user)
            entry.mask = helper.letterMask(user->nickName, &entry.readings) |
                         setGroupNameSketch(user->nickName);
        m_letters.push_back(std::move(entry));
    }
    if (m_lettersNext == contactDic.cend())
        m_lettersTimer->stop();
}

// Counts the earlier members, the picked ones and one more. For types 6 and 7, 497 people give n =
// 498 and the answer is true, while 498 give false. For other types a maximum of 100 gives a bound
// of 98, so the answer is true up to 97 people.
bool SetGroupViewController::isCanSelectUser()
{
    const qint64 n = orgVC->ForeSelectedUsers.size() + orgVC->SelectedUsers.size() + 1;
    if (m_type == 6 || m_type == 7)
        return n <= kCustomGroupPickLimit;
    return n <= AppCenter::sharedInstance().groupMaxMembersNum() - 2;
}

// Returns the object stored in selectedUsers, which may differ from the one passed in.
// removeEverywhere() needs the stored one.
std::shared_ptr<AppUser>
SetGroupViewController::findUser(const std::shared_ptr<AppUser>& user) const
{
    if (!user)
        return nullptr;
    for (const auto& chosen : selectedUsers)
        if (chosen && chosen->account == user->account)
            return chosen;
    return nullptr;
}

// The one place where a person is added. The window, both tabs, the choice table and the search
// list hold separate copies of the selection, so a new view with its own copy must be updated here
// and in removeEverywhere().
void SetGroupViewController::pick(const std::shared_ptr<AppUser>& user, bool fromFriends)
{
    // A person is chosen once, whichever list he was picked in.
    if (!user || findUser(user))
        return;
    selectedUsers.append(user);
    orgVC->SelectedUsers.append(user);
    orgVC->setUSerChecked(true, user->account);
    friendVC->SelectedUsers.append(user);
    // When the pick came from the friends tab, its list is not reloaded on top of the click it has
    // just handled.
    if (!fromFriends)
        friendVC->reloadData();
    setGroupChoiceTable->listData.append(user);
    setGroupChoiceTable->reloadData();
    if (m_searchShowView)
        m_searchShowView->selectedUsers = selectedUsers;
    judgementStatus();
}

// `entry` must come from findUser(), because removeOne() compares pointers while the other lists
// are matched by account. It must also not be a reference into selectedUsers: it is still read
// after it has been removed from there, and the callers therefore hold their own copy.
void SetGroupViewController::removeEverywhere(const std::shared_ptr<AppUser>& entry,
                                              bool reloadFriends)
{
    selectedUsers.removeOne(entry);
    removeByAccount(orgVC->SelectedUsers, entry->account);
    orgVC->setUSerChecked(false, entry->account);
    removeByAccount(friendVC->SelectedUsers, entry->account);
    if (reloadFriends)
        friendVC->reloadData();
    removeByAccount(setGroupChoiceTable->listData, entry->account);
    setGroupChoiceTable->reloadData();
    if (m_searchShowView)
        m_searchShowView->selectedUsers = selectedUsers;
}

// Does nothing for someone who was not picked here, such as a member listed only in
// ForeSelectedUsers.
void SetGroupViewController::unpick(const std::shared_ptr<AppUser>& user, bool fromFriends)
{
    const std::shared_ptr<AppUser> entry = findUser(user);
    if (!entry)
        return;
    removeEverywhere(entry, !fromFriends);
    judgementStatus();
}

void SetGroupViewController::didSelectOrgTableUser(const std::shared_ptr<AppUser>& user)
{
    pick(user, false);
}

void SetGroupViewController::didSelectTableUser(const std::shared_ptr<AppUser>& user)
{
    pick(user, true);
}

void SetGroupViewController::didSearchSelectUser(const std::shared_ptr<AppUser>& user)
{
    pick(user, false);
}

void SetGroupViewController::cancelSelectOrgTableUser(const std::shared_ptr<AppUser>& user)
{
    unpick(user, false);
}

void SetGroupViewController::cancelSelectTableUser(const std::shared_ptr<AppUser>& user)
{
    unpick(user, true);
}

void SetGroupViewController::cancelSearchSelectUser(const std::shared_ptr<AppUser>& user)
{
    unpick(user, false);
}

// Handles the remove button of the choice table. No other view has seen this click, so the friends
// list and the search list are both redrawn, whereas unpick() leaves the search list alone.
void SetGroupViewController::contactRemoveUser(const std::shared_ptr<AppUser>& user)
{
    const std::shared_ptr<AppUser> entry = findUser(user);
    if (!entry)
        return;
    removeEverywhere(entry, true);
    if (m_searchShowView)
        m_searchShowView->reloadData();
    judgementStatus();
}

// Enables the create button once at least three people are together: one earlier member needs two
// picks, two or more need one. With no earlier members the button keeps its present state.
void SetGroupViewController::judgementStatus()
{
    const qsizetype f = ForeSelectedUsers.size();
    const qsizetype s = selectedUsers.size();
    if (f == 1)
        creatBtn->setEnabled(s >= 2);
    else if (f >= 2)
        creatBtn->setEnabled(s >= 1);
}

// A click has already toggled the checkable button, so it is set checked again before the
// comparison with the previous tab. Tag 0 is the organization tab; any other value selects the
// friends tab.
void SetGroupViewController::btnClick(int tag)
{
    MainSideButton* clicked = tag == 0 ? orgBtn : friendBtn;
    clicked->setEnabled(false);
    clicked->setChecked(true);
    if (clicked == m_previousBtn)
        return;
    m_previousBtn->setChecked(false);
    m_previousBtn->setEnabled(true);
    m_previousBtn = clicked;
    selectTabView->setCurrentIndex(tag);
}

void SetGroupViewController::searchTextChanged(const QString& typed)
{
    QString text = typed;
    if (text.size() > kMaxSearchLength) {
        text.truncate(kMaxSearchLength);
        searchTextField->setText(text);
    }
    // The list must be laid before filtering: the lines below use m_searchShowView, which is
    // created on first need, and for an empty text filterLocally() hides it again.
    laySearchList();
    filterLocally(text);
    if (text.isEmpty())
        return;
    m_searchShowView->ForeSelectedUsers = ForeSelectedUsers;
    m_searchShowView->selectedUsers = selectedUsers;
    m_searchShowView->setSelectType(m_type);
    m_searchShowView->reloadTableViewWithResultData(contactResult, text);
}

// Fills contactResult with the people matching `text`. After "zh", typing "zha" checks only the
// last hits; "za", or going back to "z", does not begin with "zh" and scans the whole snapshot
// again.
void SetGroupViewController::filterLocally(const QString& text)
{
    if (text.isEmpty()) {
        m_lastSearch.clear();
        m_lastHits.clear();
        m_lastHitLetters.clear();
        searchContactViewRemove();
        return;
    }
    contactResult.clear();
    // Built aside because the narrowing loop still reads m_lastHitLetters while new hits are being
    // collected.
    std::vector<int> hitLetters;
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    const QString myId = me ? me->profileId : QString();
    const bool byPinyin = ContactSearchMatch::pinyinKey(text);
    const quint64 keyLetters = setGroupKeyBits(text);
    // A name lacking one of the key's letters or characters cannot match, unless it changed since
    // it was read.
    auto ruledOut = [&](const Letters& entry) {
        // The expression keeps the key's bits that the name lacks. For the key "li" (bits 8 and
        // 11), a mask without bit 11 leaves a non-zero rest. A renamed record is not ruled out, as
        // its mask describes the old name.
        return (keyLetters & ~entry.mask) && entry.user && entry.user->nickName == entry.name;
    };
    // `letters` is the person's index in m_letters, or -1 when the name had not been read yet;
    // such a person is matched without prepared readings.
    auto match = [&](const AppUserPtr& user, int letters) {
        const bool hit = letters < 0
                             ? ContactSearchMatch::matchName(user, text, byPinyin)
                             : ContactSearchMatch::matchName(user, text, byPinyin,
                                                             m_letters[size_t(letters)].readings);
        if (hit) {
            contactResult.append(user);
            hitLetters.push_back(letters);
        }
    };
    // Whatever matches a longer text matched its beginning: typing on searches the last hits.
    if (!m_lastSearch.isEmpty() && text.startsWith(m_lastSearch)) {
        // These people already passed the tests in `consider` during the full scan, so only the
        // name is matched again. An index of -1 stays -1 even if the name has been read since.
        for (qsizetype i = 0; i < m_lastHits.size(); ++i) {
            const int letters = m_lastHitLetters[size_t(i)];
            if (letters < 0 || !ruledOut(m_letters[size_t(letters)]))
                match(m_lastHits.at(i), letters);
        }
    } else {
        auto consider = [&](const AppUserPtr& user, int letters) {
            // Leaves out records that are not persons, and the user himself.
            if (!user || user->infoType != AppUser::InfoPerson || user->profileId == myId)
                return;
            match(user, letters);
        };
        // The people whose letters were read come first, in the snapshot's order, then the rest.
        for (size_t i = 0; i < m_letters.size(); ++i)
            if (!ruledOut(m_letters[i]))
                consider(m_letters[i].user, int(i));
        // Continues where the timer stopped: with 7000 records and one slice read, entries 0 to
        // 2999 go through the mask and the other 4000 are matched here directly.
        for (auto it = m_lettersNext; it != contactDic.cend(); ++it)
            consider(it.value(), -1);
    }
    // The text, its hits and their indexes are stored together; the next keystroke's narrowing is
    // only right if they belong to the same search.
    m_lastSearch = text;
    m_lastHits = contactResult;
    m_lastHitLetters = std::move(hitLetters);
}

// Creates the list once, as a child of this window, and afterwards only shows and raises it, so
// that it covers the tab area.
void SetGroupViewController::laySearchList()
{
    if (m_searchShowView && m_searchShowView->parentWidget() == this &&
        !m_searchShowView->isHidden())
        return;
    if (!m_searchShowView) {
        m_searchShowView = new SearchContactView(m_searchTagRect, choiceView->geometry(), this);
        m_searchShowView->setViewDelegate(this);
        m_searchShowView->setObjectName(QStringLiteral("view"));
    }
    m_searchShowView->show();
    m_searchShowView->raise();
}

// Hides the list instead of deleting it, so pick() and removeEverywhere() go on updating its
// selection.
void SetGroupViewController::searchContactViewRemove()
{
    if (m_searchShowView)
        m_searchShowView->hide();
}

void SetGroupViewController::createGroup()
{
    // Copied at the moment of the click, so values set after setType() still take effect.
    setGroupChoiceTable->auditType = auditType;
    setGroupChoiceTable->customGroupName = customGroupName;
    setGroupChoiceTable->didClickCreateGroup(creatBtn);
}

void SetGroupViewController::viewWillAppear()
{
    setSearchBarImage(QStringLiteral("搜索框（普通状态）"));
    // Needed besides clear(), which does not raise textEdited and so would leave the old results
    // on show.
    searchContactViewRemove();
    searchTextField->clear();
    if (m_previousBtn != orgBtn)
        btnClick(0);
}

// Empties the selection in each view that holds a copy, so the next opening starts with no picks.
// ForeSelectedUsers goes too and must be set again before the next setType(), which also rereads
// the names and restarts the stopped timer.
void SetGroupViewController::viewDidDisappear()
{
    m_lettersTimer->stop();
    ForeSelectedUsers.clear();
    listContacts.clear();
    selectedUsers.clear();
    orgVC->SelectedUsers.clear();
    friendVC->SelectedUsers.clear();
    if (m_searchShowView)
        m_searchShowView->selectedUsers.clear();
    setGroupChoiceTable->listData.clear();
    setGroupChoiceTable->reloadData();
}

void SetGroupViewController::closeWindow()
{
    window()->close();
    NotificationCenter::defaultCenter().post(
        QStringLiteral("Notification_cancleBuildGroupGroupGrayView"));
    // Disabled by hand, because emptying the lists in viewDidDisappear() does not go through
    // judgementStatus().
    creatBtn->setEnabled(false);
    viewDidDisappear();
}
