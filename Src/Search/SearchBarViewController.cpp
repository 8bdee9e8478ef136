/*
 * Runs the search field above the main window: it gathers the searchable records, filters them by
 * the typed text and passes the sections to the search view. Contacts come straight from the
 * memory cache, while groups and the phone book are read from the database on a pool thread and
 * arrive later on the main queue. A user's edit starts both and searches what is in memory; if the
 * database read brings changes, the search is run again. A generation number, raised at logout,
 * keeps replies for the former account out of the lists.
 */
#include "Search/SearchBarViewController.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppPhoneUser.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppBundle.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/UTPinYinHelper.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppImageView.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/Clock.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ThreadSetup.h"
#include "Search/SearchResources.h"
#include "Search/SearchServices.h"
#include "Search/SearchTextMatch.h"
#include "Search/SearchView.h"
#include "Search/showSearchDelegate.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThreadPool>
#include <QtGui/QPainter>
#include <QtWidgets/QLineEdit>

namespace {

const QString kFieldNormal = QStringLiteral("搜索框（普通状态）");
const QString kFieldSelected = QStringLiteral("搜索框（选中状态）");
// After a failed relation request, text changes wait this long before asking again.
constexpr qint64 kRelationRetryMs = 60000;

QPointer<SearchBarViewController> g_instance;

// A static inside the function is built on first use, so a provider can be set before the search
// bar exists.
std::function<QWidget*()>& addMenuProvider()
{
    static std::function<QWidget*()> provider;
    return provider;
}

// Compares two lists in order by the fields that key picks. A null record on either side counts as
// a difference.
template <class T, class Key> bool sameRecords(const QList<T>& a, const QList<T>& b, Key key)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!a.at(i) || !b.at(i) || key(a.at(i)) != key(b.at(i)))
            return false;
    }
    return true;
}

} // namespace

// The result of one database read, filled on the pool thread and handed as a whole to the main
// queue.
struct SearchBarViewController::StoreData
{
    QList<AppGroupPtr> deptGroups;
    QList<AppGroupPtr> discussGroups;
    QList<AppPhoneUserPtr> phoneUsers;
};

// Creates the bar again if it has been deleted, since the QPointer is then null.
SearchBarViewController& SearchBarViewController::sharedInstance()
{
    if (!g_instance) {
        g_instance = new SearchBarViewController;
        // The static initialiser registers the clean-up once, however often the bar is created.
        // Post routines run while the application object is being destroyed, and a widget must not
        // outlive that object.
        static bool cleanup = [] {
            qAddPostRoutine([] { delete g_instance.data(); });
            return true;
        }();
        (void)cleanup;
    }
    return *g_instance;
}

SearchBarViewController::SearchBarViewController(QWidget* parent) : QWidget(parent)
{
    SearchResources::init();
    setObjectName(QStringLiteral("SearchBarViewController"));
    resize(kWidth, kHeight);
    searchBarView = new AppImageView(this);
    searchBar = new QLineEdit(this);
    searchBar->setObjectName(QStringLiteral("searchBar"));
    setGroupButton = new AppButton(this);
    setGroupButton->setObjectName(QStringLiteral("setGroupButton"));
    // Runs last, because it sets up the three child widgets made above.
    viewDidLoad();
}

SearchBarViewController::~SearchBarViewController()
{
    for (quint64 token : std::as_const(m_observers))
        NotificationCenter::defaultCenter().removeObserver(token);
}

void SearchBarViewController::viewDidLoad()
{
    searchBar->setFrame(false);
    searchBar->setAttribute(Qt::WA_MacShowFocusRect, false);
    searchBar->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; color: #484848; }"));
    searchBar->setPlaceholderText(QStringLiteral("搜索"));
    // QLineEdit has no signal for gaining focus, so eventFilter() watches for it.
    searchBar->installEventFilter(this);
    connect(searchBar, &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });
    // Losing focus can reach the same handler through the event filter too. Running it twice does
    // no harm, as it only picks the image from the current text.
    connect(searchBar, &QLineEdit::editingFinished, this, [this] { controlTextDidEndEditing(); });
    setFieldImage(false);

    setGroupButton->setBordered(false);
    setGroupButton->setText(QStringLiteral("+"));
    QFont plus = setGroupButton->font();
    plus.setPixelSize(24);
    setGroupButton->setFont(plus);
    QPalette palette = setGroupButton->palette();
    palette.setColor(QPalette::ButtonText, Qt::white);
    setGroupButton->setPalette(palette);
    setGroupButton->setCursor(Qt::PointingHandCursor);
    connect(setGroupButton, &QAbstractButton::clicked, this, [this] { setAction(); });
    // Offered once a create menu is there to open.
    setGroupButton->setVisible(addSeletedMenuWindowController != nullptr ||
                               static_cast<bool>(addMenuProvider()));

    // The observers hold a guarded pointer and test it at each call; the destructor removes them
    // by their tokens.
    QPointer<SearchBarViewController> self(this);
    NotificationCenter& center = NotificationCenter::defaultCenter();
    m_observers << center.addObserver(QStringLiteral("tableRefresh"), [self](const Notification&) {
        if (self)
            self->reloadLocalContactData();
    });
    m_observers << center.addObserver(QStringLiteral("logOutMessage"), [self](const Notification&) {
        if (self)
            self->clearAccountData();
    });
}

void SearchBarViewController::resizeEvent(QResizeEvent*)
{
    // Centres the 26 pixel high field: a height of 60 gives a top of 17. The line edit lies inside
    // the background image, from 38 to 196 of its 12 to 202.
    const int fieldTop = (height() - 26) / 2;
    searchBarView->setGeometry(12, fieldTop, 190, 26);
    searchBar->setGeometry(38, fieldTop + 2, 158, 22);
    setGroupButton->setGeometry(width() - 40, fieldTop - 3, 32, 32);
}

void SearchBarViewController::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 212, 179));
}

bool SearchBarViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == searchBar) {
        if (event->type() == QEvent::FocusIn)
            controlTextDidBeginEditing();
        else if (event->type() == QEvent::FocusOut)
            controlTextDidEndEditing();
    }
    return QWidget::eventFilter(watched, event);
}

void SearchBarViewController::setFieldImage(bool selected)
{
    searchBarView->setImage(AppBundle::imageNamed(selected ? kFieldSelected : kFieldNormal));
}

// Forgets the data of the account at logout. The new generation makes replies still on their way
// stale. m_storeLoading is left alone, because a running read clears it itself when it comes back;
// until then a new request only marks the store dirty and is served by the read that follows.
void SearchBarViewController::clearAccountData()
{
    ++m_accountGeneration;
    contactDic.clear();
    deptGroupArray.clear();
    discussGroupArray.clear();
    phoneUserData.clear();
    contactResult.clear();
    deptGroupResult.clear();
    discussGroupResult.clear();
    phoneBookResultDic.clear();
    resultsData.clear();
    sectionTitleArray.clear();
    m_storeDirty = false;
    m_relationInFlight = false;
    m_relationLoaded = false;
    m_relationRetryAtMs = 0;
}

// Adds or replaces contacts by profileId and removes none; clearAccountData() is what empties the
// map. The signed-in user is left out, so nobody finds themselves.
void SearchBarViewController::reloadLocalContactData()
{
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    // Without a signed-in user there is nobody whose contacts could be offered.
    if (!me || me->profileId.isEmpty())
        return;
    const QMap<QString, AppUserPtr> users = NBCacheManager::sharedInstance().userInfoDic();
    for (const AppUserPtr& user : users) {
        if (user && user->infoType == 0 && user->profileId != me->profileId)
            contactDic.insert(user->profileId, user);
    }
}

void SearchBarViewController::loadLocalData()
{
    reloadLocalContactData();
    loadStoreData();
}

// Lets only one read run at a time. Requests during a read are merged into one flag, so five edits
// in that time cause a single further read.
void SearchBarViewController::loadStoreData()
{
    if (m_storeLoading) {
        m_storeDirty = true;
        return;
    }
    m_storeLoading = true;
    const quint64 generation = m_accountGeneration;
    QPointer<SearchBarViewController> self(this);
    QThreadPool::globalInstance()->start([self, generation] {
        ThreadSetup::enter();
        DBserver& store = DBserver::sharedInstance();
        StoreData loaded{store.loadDepartmentGroupsAndCustomGroup(), store.loadDiscussionGroups(),
                         store.getPhoneBookUsersWithRelation()};
        // The phone book is searched by its names' readings: they are made before the search.
        QStringList names;
        for (const AppPhoneUserPtr& contact : loaded.phoneUsers) {
            if (contact)
                names.append(contact->name);
        }
        // Stays on the pool thread and before the hand-over, so the main thread does not have to
        // wait for the readings.
        UTPinYinHelper::sharedPinYinHelper().preloadNames(std::move(names));
        DispatchQueue::main().async([self, generation, loaded] {
            if (!self)
                return;
            // Cleared before the repeat below, or loadStoreData() would take the read as still
            // running and only set the flag again. It is cleared for a stale generation too, so
            // that the next account can read.
            self->m_storeLoading = false;
            if (generation == self->m_accountGeneration)
                self->storeDataLoaded(loaded);
            if (self->m_storeDirty) {
                self->m_storeDirty = false;
                self->loadStoreData();
            }
        });
    });
}

// Takes over a finished read of the current account. The signal is sent even when nothing changed,
// but the lists are replaced and the search repeated only on a change: each edit starts a read,
// and without this test each would also search twice.
void SearchBarViewController::storeDataLoaded(const StoreData& loaded)
{
    // Only these fields decide whether a record counts as changed; a difference in another field
    // leaves the old list in place.
    const auto groupKey = [](const AppGroupPtr& g) {
        return std::make_tuple(g->Jid, g->gName, g->type, g->gPortrait);
    };
    const auto phoneKey = [](const AppPhoneUserPtr& p) {
        return std::make_tuple(p->mobilePhone, p->name, p->relation, p->portrait);
    };
    const bool changed = !sameRecords(deptGroupArray, loaded.deptGroups, groupKey) ||
                         !sameRecords(discussGroupArray, loaded.discussGroups, groupKey) ||
                         !sameRecords(phoneUserData, loaded.phoneUsers, phoneKey);
    if (changed) {
        deptGroupArray = loaded.deptGroups;
        discussGroupArray = loaded.discussGroups;
        phoneUserData = loaded.phoneUsers;
    }
    Q_EMIT localDataLoaded();
    // Relations are asked for only while the stored phone book is empty. A success reads the store
    // again, and m_relationLoaded then stops a second request if the list is still empty.
    if (phoneUserData.isEmpty())
        getRelationFromServer();
    const QString text = searchBar->text();
    // The search that ran before this read saw the older lists.
    if (changed && !text.isEmpty() && isShowSearchView)
        updataSearch(text);
}

// Sends at most one request at a time and none after a success for this account. After a failure
// at uptime 5000 ms the next request can go out from 65000 ms on.
void SearchBarViewController::getRelationFromServer()
{
    if (m_relationInFlight || m_relationLoaded || Clock::uptimeMs() < m_relationRetryAtMs)
        return;
    m_relationInFlight = true;
    const quint64 generation = m_accountGeneration;
    QPointer<SearchBarViewController> self(this);
    SearchServices::shared().getPhoneBookRelation([self, generation](bool ok) {
        // A reply from before a logout changes nothing, since the flags now belong to the next
        // account's request.
        if (!self || generation != self->m_accountGeneration)
            return;
        self->m_relationInFlight = false;
        if (ok) {
            self->m_relationLoaded = true;
            self->loadStoreData();
        } else {
            self->m_relationRetryAtMs = Clock::uptimeMs() + kRelationRetryMs;
        }
    });
}

// Focus on an empty field marks the start of a new search; the first text after that opens the
// search view.
void SearchBarViewController::controlTextDidBeginEditing()
{
    if (searchBar->text().isEmpty())
        isBeginEdit = true;
}

// Refreshes the data, then decides by the text and two flags. Empty text removes the search view
// and sets isBeginEdit, so that the next character opens it again. With isBeginEdit set and no
// view showing, the view is opened and then filled; otherwise the results are updated first and
// the view is opened only if it was not showing.
void SearchBarViewController::controlTextDidChange()
{
    // The contacts are current when this returns. The database lists may still be old, and
    // storeDataLoaded() searches again if they change.
    loadLocalData();
    const QString text = searchBar->text();
    if (text.isEmpty()) {
        if (showDelegate) {
            isBeginEdit = true;
            showDelegate->showSearchViewToRemove(false);
        }
        return;
    }
    if (isBeginEdit) {
        if (!showDelegate)
            return;
        if (isShowSearchView) {
            updataSearch(text);
        } else {
            // Asked for before the search, because updataSearch() passes results on only when
            // searchView is set.
            showDelegate->showSearchViewToShow(true);
            isBeginEdit = false;
            updataSearch(text);
        }
        return;
    }
    const bool wasShowing = isShowSearchView;
    updataSearch(text);
    if (!wasShowing && showDelegate)
        showDelegate->showSearchViewToShow(true);
}

void SearchBarViewController::controlTextDidEndEditing()
{
    setFieldImage(!searchBar->text().isEmpty());
}

void SearchBarViewController::updataSearch(const QString& text)
{
    filterContentForSearchText(text);
    if (searchView)
        searchView->reloadWithArray(resultsData, sectionTitleArray, text);
}

// Rebuilds the four result sets and from them the sections for the search view. The text must not
// be empty, since its first character is read below; both callers of updataSearch() test this.
void SearchBarViewController::filterContentForSearchText(const QString& text)
{
    contactResult.clear();
    deptGroupResult.clear();
    discussGroupResult.clear();
    phoneBookResultDic.clear();

    for (const AppUserPtr& user : std::as_const(contactDic)) {
        if (SearchTextMatch::matchUser(user, text))
            contactResult.append(user);
    }
    for (const AppGroupPtr& group : std::as_const(deptGroupArray)) {
        if (SearchTextMatch::matchGroup(group, text))
            deptGroupResult.append(group);
    }
    for (const AppGroupPtr& group : std::as_const(discussGroupArray)) {
        if (SearchTextMatch::matchGroup(group, text))
            discussGroupResult.append(group);
    }
    for (const AppPhoneUserPtr& contact : std::as_const(phoneUserData)) {
        // The contact objects live on between searches, so the number mark of the previous text
        // has to be removed first.
        contact->numberAtributeStr.reset();
        if (SearchTextMatch::matchPhoneUser(contact, text))
            phoneBookResultDic.insert(contact->mobilePhone, contact);
        // The number is tried only if no result has it yet, so a match found by matchPhoneUser()
        // comes first and carries no number mark. Results are keyed by number, so contacts sharing
        // one appear once.
        if (!phoneBookResultDic.contains(contact->mobilePhone)) {
            if (auto number = SearchTextMatch::matchNumber(contact->mobilePhone, text)) {
                contact->numberAtributeStr = std::move(number);
                phoneBookResultDic.insert(contact->mobilePhone, contact);
            }
        }
    }

    // The two lists run in parallel: a title stands at the index of its section. Both are
    // therefore extended together, and an empty result adds to neither.
    resultsData.clear();
    sectionTitleArray.clear();
    if (!contactResult.isEmpty()) {
        QList<std::shared_ptr<NBUserBase>> people;
        // Two passes put nicknames starting with the first typed character in front and keep the
        // order within each group. The comparison is exact: for the text "li", a matching "lina"
        // goes in here and a matching "Lina" in the second pass, as does an empty nickname.
        for (const AppUserPtr& user : std::as_const(contactResult)) {
            if (!user->nickName.isEmpty() && user->nickName.at(0) == text.at(0))
                people.append(user);
        }
        for (const AppUserPtr& user : std::as_const(contactResult)) {
            if (user->nickName.isEmpty() || user->nickName.at(0) != text.at(0))
                people.append(user);
        }
        resultsData.append(people);
        sectionTitleArray.append(QStringLiteral("联系人"));
    }
    const auto append = [this](const auto& records, const QString& title) {
        if (records.isEmpty())
            return;
        QList<std::shared_ptr<NBUserBase>> section;
        for (const auto& record : records)
            section.append(record);
        resultsData.append(section);
        sectionTitleArray.append(title);
    };
    // The order of these calls is the order of the sections after the contacts.
    append(deptGroupResult, QStringLiteral("群组"));
    append(discussGroupResult, QStringLiteral("讨论组"));
    append(phoneBookResultDic.values(), QStringLiteral("手机通讯录"));
    TLOG_DEBUG(QStringLiteral("deptGroupResult count = %1").arg(deptGroupResult.size()));
    TLOG_DEBUG(QStringLiteral("sections = %1").arg(resultsData.size()));
}

// Gives the top left corner for the menu. With a main window at (50, 100) that is 600 high, a
// panel of 400 and a menu 80 high, the lower edge is 700 - 358 = 342, so the result is (335, 262).
QPoint SearchBarViewController::addMenuOrigin(const QRect& mainWindowFrame, int searchViewHeight,
                                              const QSize& menuSize)
{
    // The menu's lower edge stands (panel height - 42) above the main window's lower edge.
    const int bottom = mainWindowFrame.y() + mainWindowFrame.height() - (searchViewHeight - 42);
    return QPoint(mainWindowFrame.x() + 285, bottom - menuSize.height());
}

// Works before or after the bar is created: viewDidLoad() looks at the provider as well, and an
// existing bar updates its button at once. An empty provider hides the button unless a menu has
// already been made.
void SearchBarViewController::setAddMenuProvider(std::function<QWidget*()> provider)
{
    addMenuProvider() = std::move(provider);
    if (g_instance)
        g_instance->setGroupButton->setVisible(g_instance->addSeletedMenuWindowController ||
                                               static_cast<bool>(addMenuProvider()));
}

// Makes the menu on the first press and reuses it afterwards. If the provider returns null,
// nothing is shown and the next press asks it again.
void SearchBarViewController::setAction()
{
    if (!addSeletedMenuWindowController && addMenuProvider())
        addSeletedMenuWindowController = addMenuProvider()();
    QWidget* menu = addSeletedMenuWindowController;
    if (!menu) {
        TLOG_INFO(QStringLiteral("no add menu to show"));
        return;
    }
    const QRect frame = window() ? window()->frameGeometry() : QRect();
    // Moved before it is shown, so the menu does not appear at its old place first.
    menu->move(
        addMenuOrigin(frame, searchView ? searchView->height() : 0, menu->frameGeometry().size()));
    menu->show();
    menu->raise();
}
