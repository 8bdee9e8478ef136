/*
 * Sets up a signed-in account with its own store and the search widgets in one window, with
 * recorders in place of the server and the main view. A key press sent to the field makes the bar
 * search; its requests end in the fake services, and its wish to show or hide the panel goes to
 * the stub, which also passes a clicked record to the detail panel. Tests seed the store first,
 * then type, wait for the store's lists and compare the panel's data as text. Services and stub
 * are reached by plain pointers, so they are unhooked in TearDown.
 */
#pragma once

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppPhoneUser.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/Paths.h"
#include "Search/SearchBarViewController.h"
#include "Search/SearchInfoView.h"
#include "Search/SearchServices.h"
#include "Search/SearchView.h"
#include "Search/showSearchDelegate.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

// GoogleTest finds this by argument lookup, so it has to stand in the namespace of QString, the
// global one. Failure messages then show text, also for the strings inside a QStringList.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// Records what the search asks of the server and answers when the test says so.
class FakeSearchServices : public SearchServices
{
public:
    struct UserSearch
    {
        QString name;
        int startIndex = 0;
        // Kept and not called; nothing is answered until a test runs the block.
        SearchUserBlock block;
    };
    QList<UserSearch> userSearches;
    // A test answers the oldest request with takeFirst()(true) or takeFirst()(false), which also
    // removes it. An empty list therefore means that nothing was asked since.
    QList<ResultBlock> relationRequests;
    QList<std::pair<QString, ResultBlock>> profileLoads;
    QList<QList<AppUserPtr>> addedToDirectory;
    QStringList raised;

    void searchUser(const QString& name, int startIndex, SearchUserBlock block) override
    {
        userSearches.append({name, startIndex, std::move(block)});
    }
    void getPhoneBookRelation(ResultBlock block) override
    {
        relationRequests.append(std::move(block));
    }
    void getPersonDetailInfo(const QString& account, ResultBlock block) override
    {
        profileLoads.append({account, std::move(block)});
    }
    void modifyUserInfoDic(const QList<AppUserPtr>& users, bool) override
    {
        addedToDirectory.append(users);
    }
    qint64 temporarySetToTop(const QString& jid) override
    {
        raised.append(jid);
        // A fixed row for the tests to recognise: it has to turn up again as "row" in the
        // DidMessageSend notification.
        return 7;
    }
};

// What the main view does for the search: shows and hides the panel, and shows the clicked
// record in the detail panel.
class MainViewStub : public showSearchDelegate, public ClickSearchCellDelegate
{
public:
    // The three pointers are set by SetUp() and used below without a check, so they must be in
    // place before the first key press.
    SearchBarViewController* bar = nullptr;
    SearchView* panel = nullptr;
    SearchInfoView* info = nullptr;
    QStringList calls;

    // Records the call, then changes the panel and both flags together, so bar and panel agree on
    // whether the results are shown.
    void showSearchViewToShow(bool) override
    {
        calls << QStringLiteral("show");
        panel->show();
        panel->isShow = true;
        bar->isShowSearchView = true;
    }
    // The reverse of showing, and the detail panel goes as well, since its record came from the
    // results being hidden.
    void showSearchViewToRemove(bool) override
    {
        calls << QStringLiteral("remove");
        panel->hide();
        panel->isShow = false;
        bar->isShowSearchView = false;
        info->hide();
    }
    // Tab 1 is for groups and tab 0 for other records, so a phone book contact lands on the person
    // card. The record is set before the tab is chosen.
    void didClickSearchCell(const std::shared_ptr<NBUserBase>& record) override
    {
        info->show();
        info->baseUser = record;
        info->selectTabViewItemAtIndex(std::dynamic_pointer_cast<AppGroup>(record) ? 1 : 0);
    }
};

// The id serves as account too, and in lower case as the Jid: "P-1" becomes "p-1@q".
inline AppUserPtr makeUser(const QString& id, const QString& nick, const QString& phone = {},
                           int infoType = 0)
{
    auto user = std::make_shared<AppUser>();
    user->profileId = id;
    user->account = id;
    user->Jid = id.toLower() + QStringLiteral("@q");
    user->nickName = nick;
    user->accountPhone = phone;
    user->infoType = infoType;
    return user;
}

inline AppGroupPtr makeGroup(const QString& jid, const QString& name, int type)
{
    auto group = std::make_shared<AppGroup>();
    group->Jid = jid;
    group->gName = name;
    group->type = type;
    return group;
}

// Ids derive from the record id: "r1" gives "PP-r1" and "pp-r1@q", which cannot meet those of the
// seeded people, such as "P-1".
inline AppPhoneUserPtr makeContact(const QString& record, const QString& name,
                                   const QString& mobile, quint64 relation)
{
    auto contact = std::make_shared<AppPhoneUser>();
    contact->recordID = record;
    contact->name = name;
    contact->mobilePhone = mobile;
    contact->relation = relation;
    contact->profileId = QStringLiteral("PP-") + record;
    contact->Jid = QStringLiteral("pp-") + record + QStringLiteral("@q");
    return contact;
}

// A signed-in account with its own database, the search field, its results panel and the
// detail panel, wired as the main view wires them.
class SearchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Starts from an empty folder, so no database of an earlier test can add rows.
        QDir(Paths::appSupport()).removeRecursively();
        // Fake services and account are in place before the bar is built, so it never meets the
        // search without them.
        SearchServices::setShared(&services);
        signIn(QStringLiteral("alice"), makeUser(QStringLiteral("P-me"), QStringLiteral("Zme")));
        window.resize(600, 640);
        // Bar, panel and detail panel are children of the window, which deletes them.
        bar = new SearchBarViewController(&window);
        bar->setGeometry(0, 0, SearchBarViewController::kWidth, SearchBarViewController::kHeight);
        panel = new SearchView(&window);
        panel->setGeometry(0, 65, 250, 575);
        panel->hide();
        info = new SearchInfoView(QRect(250, 65, 350, 575), &window);
        bar->searchView = panel;
        stub.bar = bar;
        stub.panel = panel;
        stub.info = info;
        bar->showDelegate = &stub;
        panel->searchClickDelegate = &stub;
        window.show();
    }

    // The stub is the last member and so destroyed before the window and its widgets; clearing the
    // delegates keeps those from pointing at it. Store and cache are shared by the tests, so the
    // one is closed and the other emptied.
    void TearDown() override
    {
        bar->showDelegate = nullptr;
        panel->searchClickDelegate = nullptr;
        SearchServices::setShared(nullptr);
        DBserver::sharedInstance().closeDB();
        NBCacheManager::sharedInstance().setFriendsData({});
    }

    static void signIn(const QString& account, const AppUserPtr& me)
    {
        // The account's folder is made before selectDB() opens a database for it. A failed ASSERT
        // below leaves this helper only, not the test that called it.
        QDir().mkpath(Paths::appSupport() + QLatin1Char('/') + account +
                      QStringLiteral("/Tessel_DB"));
        AppCenter::sharedInstance().setAppUser(me);
        AppCenter::sharedInstance().setCurrentAccount(account);
        DBserver::sharedInstance().selectDB(account);
        ASSERT_FALSE(DBserver::sharedInstance().currentDBPath().isEmpty());
    }

    // The directory of the test account: people, groups of each kind and phone-book contacts.
    static void seedDirectory()
    {
        DBserver& store = DBserver::sharedInstance();
        // Chosen so that "z" meets different cases: a first letter (Zhang, zoe), one inside the
        // name (Liz), a reading (张伟), the signed-in user and a service account with infoType 5.
        // The last two must not be found as people.
        ASSERT_TRUE(store.insertUserInfoUseTransaction({
            makeUser(QStringLiteral("P-1"), QStringLiteral("Zhang"), QStringLiteral("13911110001")),
            makeUser(QStringLiteral("P-2"), QStringLiteral("zoe")),
            makeUser(QStringLiteral("P-3"), QStringLiteral("Liz")),
            makeUser(QStringLiteral("P-4"), QStringLiteral("张伟"), QStringLiteral("13900000001")),
            makeUser(QStringLiteral("P-5"), QStringLiteral("李娜")),
            makeUser(QStringLiteral("P-me"), QStringLiteral("Zme")),
            makeUser(QStringLiteral("S-1"), QStringLiteral("z服务号"), {}, 5),
        }));
        // Types 1 and 2 are listed under 群组 and type 0 under 讨论组.
        ASSERT_TRUE(store.insertGroupUseTransaction({
            makeGroup(QStringLiteral("g1@conference.q"), QStringLiteral("研发部"), 1),
            makeGroup(QStringLiteral("g2@conference.q"), QStringLiteral("Zeta项目组"), 2),
            makeGroup(QStringLiteral("g3@conference.q"), QStringLiteral("周末讨论"), 0),
        }));
        ASSERT_TRUE(store.insertPhoneContactUseTransaction({
            makeContact(QStringLiteral("r1"), QStringLiteral("赵六"), QStringLiteral("13800000001"),
                        AppPhoneUser::Friend),
            makeContact(QStringLiteral("r2"), QStringLiteral("Zara"), QStringLiteral("13800000002"),
                        AppPhoneUser::CanAdd),
            makeContact(QStringLiteral("r3"), QStringLiteral("Zed"), QStringLiteral("13800000003"),
                        AppPhoneUser::NoRelation),
        }));
        // Comes after the inserts, so that the cache is filled from a store that has them.
        NBCacheManager::sharedInstance().cacheData();
    }

    // Types `text` into the field as a person does, then waits until the store's lists landed.
    void type(const QString& text)
    {
        // One press for each character, as the bar searches while typing: "zw" passes through "z".
        // The wait comes once, after the last press, and the text is added to what the field
        // holds.
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(bar->searchBar, &press);
        }
        settle();
    }
    void backspace()
    {
        key(bar->searchBar, Qt::Key_Backspace);
        settle();
    }
    // The event is handled before this returns, but work it starts in the store is not waited for;
    // backspace() calls settle() for that.
    static void key(QWidget* target, int code, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, code, mods);
        QApplication::sendEvent(target, &press);
    }
    void settle()
    {
        // Waits for the store's lists, then runs the event loop once more for what their arrival
        // has queued. On a timeout the ASSERT ends this helper only.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !bar->isLoadingStore(); }));
        QCoreApplication::processEvents();
    }

    // Section titles and, for each, the names of its rows ("+" for a "more" row).
    QStringList shownRows() const
    {
        QStringList rows;
        // Builds one line per section, such as "联系人: zoe, +联系人更多". A record of none of the three
        // types below adds no name, and value() gives an empty title where the list of titles is
        // shorter.
        for (qsizetype s = 0; s < panel->data.size(); ++s) {
            QStringList names;
            for (const SearchItem& item : panel->data.at(s)) {
                if (const auto* marker = std::get_if<QString>(&item)) {
                    names << QStringLiteral("+") + *marker;
                    continue;
                }
                const auto record = std::get<std::shared_ptr<NBUserBase>>(item);
                if (const auto user = std::dynamic_pointer_cast<AppUser>(record))
                    names << user->nickName;
                else if (const auto group = std::dynamic_pointer_cast<AppGroup>(record))
                    names << group->gName;
                else if (const auto contact = std::dynamic_pointer_cast<AppPhoneUser>(record))
                    names << contact->name + QLatin1Char('/') + contact->mobilePhone;
            }
            rows << panel->titleArray.value(s) + QStringLiteral(": ") +
                        names.join(QStringLiteral(", "));
        }
        return rows;
    }

    // Writes a picture to look at; nothing compares it, and a failed save does not fail the test.
    void saveScreenshot(const QString& name)
    {
        const QString dir = QStringLiteral(TESSEL_BINARY_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        window.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // Declared before the window, so it outlives the widgets that may still hold its blocks.
    FakeSearchServices services;
    QWidget window;
    SearchBarViewController* bar = nullptr;
    SearchView* panel = nullptr;
    SearchInfoView* info = nullptr;
    MainViewStub stub;
};
