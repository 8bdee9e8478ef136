// ctest-label: ui
#include "Contact/Friend/FriendViewController.h"
#include "Base/Model/AppPhoneUser.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/ListNode.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/ChineseString.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppView.h"
#include "Contact/ContactRequests.h"
#include "Contact/Friend/FriendCell.h"
#include "Contact/Friend/PhoneBookUserCell.h"
#include "Contact/ListHeaderCellView.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Paths.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// Records the page's requests; each answers when the test says so.
class ScriptedRequests : public ContactRequests
{
public:
    // Calls are kept in order of arrival, so index 0 is the oldest. A callback stays here until a
    // test invokes it, which leaves time to look at the page between the click and the answer.
    QList<Done> relations;
    QList<std::pair<QString, Done>> friendRequests;
    QList<std::pair<QString, Done>> invitations;
    QList<std::pair<QString, Done>> deletions;

    // Returns without calling the callback, so the page sees a request that is still on its way.
    // The other overrides do the same and also keep the address or number they were given.
    void getPhoneBookRelation(Done done) override { relations.append(std::move(done)); }
    void inviteNBUser(const QString& jid, Done done) override
    {
        friendRequests.append({jid, std::move(done)});
    }
    void inviteNoneNBUser(const QString& mobile, Done done) override
    {
        invitations.append({mobile, std::move(done)});
    }
    void deleteFriend(const QString& jid, Done done) override
    {
        deletions.append({jid, std::move(done)});
    }
};

// One id fills profile id, account and address: "u1" becomes "u1@q", the address that the deletion
// test later expects in the request. Fields such as userType keep their defaults, so a test that
// needs others sets them before seeding.
AppUserPtr makeFriend(const QString& id, const QString& nick)
{
    auto user = std::make_shared<AppUser>();
    user->profileId = id;
    user->account = id;
    user->Jid = id + QStringLiteral("@q");
    user->nickName = nick;
    return user;
}

// The derived fields are recognisable by record: "r1" gives the address "pp-r1@q" and the nbname
// "Nr1". The tests look for the first in a friend request and for the second in the cell's lower
// line.
AppPhoneUserPtr makeContact(const QString& record, const QString& name, const QString& mobile,
                            quint64 relation)
{
    auto contact = std::make_shared<AppPhoneUser>();
    contact->recordID = record;
    contact->name = name;
    contact->mobilePhone = mobile;
    contact->relation = relation;
    contact->profileId = QStringLiteral("PP-") + record;
    contact->Jid = QStringLiteral("pp-") + record + QStringLiteral("@q");
    contact->nbname = QStringLiteral("N") + record;
    return contact;
}

// Gives each test an empty store for the account "me", scripted requests in place of the real
// ones, and helpers that turn the table into plain strings. The usual order in a test is to seed,
// open, click and then answer a recorded request.
class FriendViewControllerTest : public ::testing::Test
{
protected:
    // The order matters: old data goes first, the scripted requests are in place before a page
    // exists, and the account's folder is made before its database is selected.
    void SetUp() override
    {
        // Friends or contacts left by an earlier test would change the counts in the section
        // headers and shift the row numbers.
        QDir(Paths::appSupport()).removeRecursively();
        ContactRequests::setShared(&requests);
        const QString account = QStringLiteral("me");
        // The folder carries the account's name, so it has to agree with the account selected
        // below.
        QDir().mkpath(Paths::appSupport() + QStringLiteral("/me/Tessel_DB"));
        AppCenter::sharedInstance().setAppUser(
            makeFriend(QStringLiteral("me"), QStringLiteral("Me")));
        AppCenter::sharedInstance().setCurrentAccount(account);
        DBserver::sharedInstance().selectDB(account);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // database that did not open.
        ASSERT_FALSE(DBserver::sharedInstance().currentDBPath().isEmpty());
    }
    void TearDown() override
    {
        // The page goes first, while the requests, the database and the cache it works with are
        // still there.
        page.reset();
        // Message boxes are windows of their own, and one test searches the top-level widgets for
        // a box. deleteLater only marks them; they are freed when the event loop handles the
        // deletion.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(widget))
                widget->deleteLater();
        // The scripted object is a member of this fixture and dies with it, so the shared pointer
        // must not keep its address.
        ContactRequests::setShared(nullptr);
        DBserver::sharedInstance().closeDB();
        // The cache is one object for the whole process and would hand this test's friends to the
        // next one.
        NBCacheManager::sharedInstance().setFriendsData({});
    }

    // Writes the user rows, then the friend rows, and then fills the cache from which the page
    // gets its friends. The ASSERT macros return from this helper only; the calling test goes on,
    // although it is marked as failed.
    void seedFriends(const QList<AppUserPtr>& friends)
    {
        ASSERT_TRUE(DBserver::sharedInstance().insertUserInfoUseTransaction(friends));
        ASSERT_TRUE(DBserver::sharedInstance().insertFriendInfoUseTransaction(friends));
        bool cached = false;
        NBCacheManager::sharedInstance().cacheFriendData([&] { cached = true; });
        // The cache reports through a callback, so a page opened before it has run could still
        // find the old friends.
        ASSERT_TRUE(waitUntil([&] { return cached; }));
    }

    // Seeding normally comes before this call. The fixed size decides how many rows get views,
    // which the tests need when they ask for a cell.
    void open()
    {
        page = std::make_unique<FriendViewController>();
        page->resize(250, 560);
        page->show();
        settle();
    }
    // Waits for loading to end and then runs the event loop once more, so that events queued by
    // the load are handled before a test reads the table.
    void settle()
    {
        ASSERT_TRUE(waitUntil([&] { return page->isSettled(); }));
        QCoreApplication::processEvents();
    }

    // Describes the current rows from top to bottom. A section reads "v" when open or ">" when
    // closed, then its name and its number, so a closed phone book with one contact is
    // ">手机通讯录(1)". People appear by name alone, and the tips row of an empty phone book stands in
    // square brackets.
    QStringList shown() const
    {
        QStringList out;
        for (const ListRow& row : *page->friendTable->tempData()) {
            if (const auto* node = std::get_if<std::shared_ptr<ListNode>>(&row))
                out << QStringLiteral("%1%2(%3)")
                           .arg((*node)->isSpread ? QStringLiteral("v") : QStringLiteral(">"),
                                (*node)->name)
                           .arg((*node)->orderNum);
            else if (const auto* r = std::get_if<ChineseStringPtr>(&row))
                out << ((*r)->user ? (*r)->user->nickName : (*r)->phoneUser->name);
            else if (const auto* empty = std::get_if<AppPhoneUserPtr>(&row))
                out << QStringLiteral("[") + (*empty)->name + QStringLiteral("]");
        }
        return out;
    }

    // Sends only the press, because the page already acts on that; there is no matching release.
    // The row must be in sight, as the point is worked out for the viewport.
    void clickRow(int row)
    {
        // Row rectangles count from the top of the whole list, mouse positions from the top of the
        // viewport. With a scroll offset of 800, a row centred at 830 is hit at 30.
        const QPointF at = page->friendTable->rectOfRow(row)
                               .translated(0, -int(page->friendTable->scrollOffset()))
                               .center();
        QWidget* viewport = page->friendTable->viewport();
        QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, {});
        // sendEvent delivers at once, so the effects of the click can be checked on the next line.
        QApplication::sendEvent(viewport, &press);
    }

    // Gives null when the row has no view at the moment and also when its view is of another type,
    // so callers check the result before using it.
    template <typename Cell> Cell* cellAt(int row) const
    {
        return qobject_cast<Cell*>(page->friendTable->viewAtRow(row));
    }

    // Declared before the page because members are destroyed in reverse order; the page therefore
    // never outlives the requests it may call.
    ScriptedRequests requests;
    std::unique_ptr<FriendViewController> page;
};

// The friends are seeded out of order on purpose. Sorted by first letter they become Anna (A), 李娜
// (L) and 张伟 (Z), so Chinese and Latin names share one sequence.
TEST_F(FriendViewControllerTest, SectionsInLetterOrderWithThePhoneBookClosed)
{
    seedFriends({makeFriend(QStringLiteral("u2"), QStringLiteral("张伟")),
                 makeFriend(QStringLiteral("u1"), QStringLiteral("Anna")),
                 makeFriend(QStringLiteral("u3"), QStringLiteral("李娜"))});
    // The second contact has no relation and is left out, which is why the header shows 1 although
    // two contacts are stored.
    ASSERT_TRUE(DBserver::sharedInstance().insertPhoneContactUseTransaction(
        {makeContact(QStringLiteral("r1"), QStringLiteral("Bob"), QStringLiteral("13800000001"),
                     AppPhoneUser::CanAdd),
         makeContact(QStringLiteral("r2"), QStringLiteral("None"), QStringLiteral("13800000002"),
                     AppPhoneUser::NoRelation)}));
    open();
    EXPECT_EQ(shown(), (QStringList{QStringLiteral(">手机通讯录(1)"),
                                    QStringLiteral("v我的好友(3)"), QStringLiteral("Anna"),
                                    QStringLiteral("李娜"), QStringLiteral("张伟")}));
    EXPECT_EQ(requests.relations.size(), 1) << "the page asks for the relations once loaded";
    auto* header = cellAt<ListHeaderCellView>(0);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->numLabel->text(), QStringLiteral("(1)"));

    // Opening the phone book puts Bob at row 1 and moves the friends' section down to row 2. It
    // also asks for the relations again, so a second request is recorded.
    clickRow(0);
    EXPECT_EQ(shown().mid(0, 3),
              (QStringList{QStringLiteral("v手机通讯录(1)"), QStringLiteral("Bob"),
                           QStringLiteral("v我的好友(3)")}));
    auto* contact = cellAt<PhoneBookUserCell>(1);
    ASSERT_NE(contact, nullptr);
    EXPECT_EQ(contact->subLabel->text(), QStringLiteral("Tessel:Nr1"));
    // A cell with two lines has its name at 6; the contact with a single line in the relation test
    // has it at 12.
    EXPECT_EQ(contact->nameLabel->y(), 6);

    // A successful relation answer reloads: the phone book is closed again.
    ASSERT_GE(requests.relations.size(), 2);
    // The oldest request is taken off the list before its callback runs, so a new request made
    // during the reload can be appended without disturbing the call.
    requests.relations.takeFirst()(true);
    settle();
    EXPECT_EQ(shown().first(), QStringLiteral(">手机通讯录(1)"));
}

// An empty section still opens: it gets one row of its own kind, which carries the hint instead of
// a contact. This guards both the row's text and its greater height.
TEST_F(FriendViewControllerTest, AnEmptyPhoneBookShowsItsTipsRow)
{
    open();
    EXPECT_EQ(shown(),
              (QStringList{QStringLiteral(">手机通讯录(0)"), QStringLiteral("v我的好友(0)")}));
    clickRow(0);
    EXPECT_EQ(shown(),
              (QStringList{QStringLiteral("v手机通讯录(0)"), QStringLiteral("[手机通讯录为空]"),
                           QStringLiteral("v我的好友(0)")}));
    // Row 1 is the tips row, and it has its own height instead of that of a person's row.
    EXPECT_EQ(page->friendTable->rectOfRow(1).height(), 180);
    QWidget* tips = page->friendTable->viewAtRow(1);
    ASSERT_NE(tips, nullptr);
    // The label is looked up by its object name, so renaming it in the page makes this search
    // return null.
    auto* text = tips->findChild<QLabel*>(QStringLiteral("phoneBookTips"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("请在手机Tessel匹配您的手机通讯录，看看有谁在Tessel。"));
    // The relative name puts the picture in the directory the test is run from.
    page->friendTable->grab().save(QStringLiteral("friends-empty-phone-book.png"));
}

// Seeds after opening, against the usual order. The test never asks for a reload, so the page
// itself has to notice that the cache was filled.
TEST_F(FriendViewControllerTest, FriendsArrivingAfterAnEmptyStartAreShown)
{
    open();
    // Zero although an empty start still shows the two section headers, so this number does not
    // include them.
    ASSERT_EQ(page->friendTable->forLength(), 0);
    seedFriends({makeFriend(QStringLiteral("u1"), QStringLiteral("Anna"))});
    settle();
    EXPECT_EQ(shown(), (QStringList{QStringLiteral(">手机通讯录(0)"),
                                    QStringLiteral("v我的好友(1)"), QStringLiteral("Anna")}));
}

// The names begin with A, B and C to fix the order. Rows 0 and 1 are the headers with the phone
// book closed, so the three friends sit at rows 2, 3 and 4.
TEST_F(FriendViewControllerTest, FriendRowsShowPresenceAndTheHelper)
{
    AppUserPtr helper = makeFriend(QStringLiteral("sec.q"), QStringLiteral("A小助手"));
    AppUserPtr inactive = makeFriend(QStringLiteral("u2"), QStringLiteral("B离线"));
    AppUserPtr watch = makeFriend(QStringLiteral("u3"), QStringLiteral("C手表"));
    // Set before seeding so that the value is stored with the friend; this type alone gives him
    // the watch picture, as no presence is reported for him.
    watch->userType = 1;
    seedFriends({helper, inactive, watch});
    open();
    // A view without an effect is drawn in full, so a missing effect counts as an opacity of 1.0.
    const auto alpha = [](QWidget* view) {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    };
    auto* helperRow = cellAt<FriendCell>(2);
    auto* inactiveRow = cellAt<FriendCell>(3);
    auto* watchRow = cellAt<FriendCell>(4);
    ASSERT_TRUE(helperRow && inactiveRow && watchRow);
    EXPECT_DOUBLE_EQ(alpha(helperRow->headView), 1.0) << "the helper is never dimmed";
    EXPECT_DOUBLE_EQ(alpha(inactiveRow->headView), 0.4);
    // isVisibleTo asks whether the dot would show if its row were shown, so the answer does not
    // depend on the state of the window.
    EXPECT_FALSE(helperRow->isActiveView->isVisibleTo(helperRow));
    EXPECT_DOUBLE_EQ(alpha(watchRow->headView), 1.0);
    EXPECT_EQ(watchRow->statusImageName(), QStringLiteral("[手表]"));
    EXPECT_TRUE(inactiveRow->statusImageName().isEmpty()) << "offline shows no dot";
}

// A click changes the button before the server has answered. Success leaves the new text standing,
// while refusal has to restore the old text, enable the button again, announce the old relation
// and tell the user.
TEST_F(FriendViewControllerTest, RelationButtonsChangeAtOnceAndComeBackWhenRefused)
{
    ASSERT_TRUE(DBserver::sharedInstance().insertPhoneContactUseTransaction(
        {makeContact(QStringLiteral("r1"), QStringLiteral("Adam"), QStringLiteral("13800000001"),
                     AppPhoneUser::CanAdd),
         makeContact(QStringLiteral("r2"), QStringLiteral("Bea"), QStringLiteral("13800000002"),
                     AppPhoneUser::CanInvite)}));
    open();
    QList<AppPhoneUserPtr> announced;
    // The observer writes to a local list through a reference, so it is removed at the end of the
    // test, before that list is gone.
    const quint64 token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("Notification_ChangePersonInfoBtnTitle"), [&](const Notification& note) {
            announced.append(
                note.userInfo.value(QStringLiteral("phoneUser")).value<AppPhoneUserPtr>());
        });
    clickRow(0);
    // The same two cells are read until the end of the test, so the clicks and answers must update
    // them in place and not replace the rows.
    auto* adam = cellAt<PhoneBookUserCell>(1);
    auto* bea = cellAt<PhoneBookUserCell>(2);
    ASSERT_TRUE(adam && bea);
    EXPECT_EQ(adam->functionBtn->text(), QStringLiteral("添加"));
    EXPECT_EQ(bea->functionBtn->text(), QStringLiteral("邀请"));
    EXPECT_FALSE(bea->subLabel->isVisibleTo(bea)) << "not on the platform: one line";
    EXPECT_EQ(bea->nameLabel->y(), 12);

    adam->functionBtn->click();
    EXPECT_EQ(adam->functionBtn->text(), QStringLiteral("待确认"));
    EXPECT_FALSE(adam->functionBtn->isEnabled());
    // A friend request goes to the contact's address. The invitation below goes to the mobile
    // number, since that contact is not yet a user.
    ASSERT_EQ(requests.friendRequests.size(), 1);
    EXPECT_EQ(requests.friendRequests[0].first, QStringLiteral("pp-r1@q"));
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced[0]->relation, quint64(AppPhoneUser::RequestPending));

    bea->functionBtn->click();
    EXPECT_EQ(bea->functionBtn->text(), QStringLiteral("已邀请"));
    ASSERT_EQ(requests.invitations.size(), 1);
    EXPECT_EQ(requests.invitations[0].first, QStringLiteral("13800000002"));

    // Success changes nothing on the button, because the click has already shown the final text.
    requests.invitations[0].second(true);
    EXPECT_EQ(bea->functionBtn->text(), QStringLiteral("已邀请"));
    // A refused friend request is not shown as sent.
    requests.friendRequests[0].second(false);
    EXPECT_EQ(adam->functionBtn->text(), QStringLiteral("添加"));
    EXPECT_TRUE(adam->functionBtn->isEnabled());
    // The first announcement was Adam's pending state; the last one takes him back to CanAdd, so
    // other views that followed the first are corrected too.
    ASSERT_EQ(announced.size(), 3);
    EXPECT_EQ(announced[2]->relation, quint64(AppPhoneUser::CanAdd));
    // The box may open only after the answer has been handled, hence the wait. The first box found
    // decides the result, so one left over from elsewhere would mislead it.
    EXPECT_TRUE(waitUntil([] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget))
                return box->text() == QStringLiteral("网络不给力，请重试!");
        return false;
    }));
    NotificationCenter::defaultCenter().removeObserver(token);
}

// Both contacts are called Chen and the changed one has the record "x", which is not in the store.
// Neither name, record nor address can pick the right contact, so only the mobile number is left
// to match.
TEST_F(FriendViewControllerTest, TheCardsRelationChangeFindsTheContactByNumber)
{
    ASSERT_TRUE(DBserver::sharedInstance().insertPhoneContactUseTransaction(
        {makeContact(QStringLiteral("r1"), QStringLiteral("Chen"), QStringLiteral("13800000001"),
                     AppPhoneUser::CanAdd),
         makeContact(QStringLiteral("r2"), QStringLiteral("Chen"), QStringLiteral("13800000002"),
                     AppPhoneUser::CanAdd)}));
    open();
    AppPhoneUserPtr changed =
        makeContact(QStringLiteral("x"), QStringLiteral("Chen"), QStringLiteral("13800000002"),
                    AppPhoneUser::RequestPending);
    NotificationCenter::defaultCenter().post(
        QStringLiteral("Notification_ChangePhoneUserBtnTitle"), {},
        {{QStringLiteral("phoneUserTitle"), QVariant::fromValue(changed)}});
    QMap<QString, quint64> relations;
    // std::get throws if a row holds another type, so this also demands that the list has contact
    // records only.
    for (const ListRow& row : page->listPhoneBooks) {
        const ChineseStringPtr record = std::get<ChineseStringPtr>(row);
        relations.insert(record->phoneUser->mobilePhone, record->phoneUser->relation);
    }
    EXPECT_EQ(relations.value(QStringLiteral("13800000001")), quint64(AppPhoneUser::CanAdd));
    EXPECT_EQ(relations.value(QStringLiteral("13800000002")),
              quint64(AppPhoneUser::RequestPending));
}

// Row 2 is the helper, row 3 Bob and row 4 Cai, below the two headers. A deletion is asked for
// twice: the refused one must change nothing, while the granted one must reach the list, the
// database, the cache and the observers.
TEST_F(FriendViewControllerTest, ContextMenuDeletesAFriendOnlyWhenTheServerAgrees)
{
    seedFriends({makeFriend(QStringLiteral("sec.q"), QStringLiteral("A小助手")),
                 makeFriend(QStringLiteral("u1"), QStringLiteral("Bob")),
                 makeFriend(QStringLiteral("u2"), QStringLiteral("Cai"))});
    open();
    QStringList posted;
    const quint64 token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("DeleteFriend"),
        [&](const Notification&) { posted << QStringLiteral("DeleteFriend"); });
    ListTableView* list = page->friendTable;
    // The handler is called directly with a point from the list. No scroll correction is needed
    // because the list is still at its top.
    list->rightMouseDown(list->rectOfRow(2).center(), {});
    ASSERT_NE(list->menu(), nullptr);
    EXPECT_TRUE(list->menu()->isEmpty()) << "the helper has no menu";
    list->rightMouseDown(list->rectOfRow(0).center(), {});
    EXPECT_TRUE(list->menu()->isEmpty()) << "a section has no menu";
    list->rightMouseDown(list->rectOfRow(3).center(), {});
    ASSERT_EQ(list->menu()->actions().size(), 2);
    EXPECT_EQ(list->menu()->actions()[0]->text(), QStringLiteral("发送消息"));
    EXPECT_EQ(list->menu()->actions()[1]->text(), QStringLiteral("删除好友"));

    list->menu()->actions()[1]->trigger();
    ASSERT_EQ(requests.deletions.size(), 1);
    EXPECT_EQ(requests.deletions[0].first, QStringLiteral("u1@q"));
    requests.deletions[0].second(false);
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_EQ(shown().size(), 5) << "a refused deletion leaves the list";

    // The menu opened for Bob is used a second time, so its action must still know him after the
    // refusal.
    list->menu()->actions()[1]->trigger();
    ASSERT_EQ(requests.deletions.size(), 2);
    requests.deletions[1].second(true);
    EXPECT_EQ(shown(),
              (QStringList{QStringLiteral(">手机通讯录(0)"), QStringLiteral("v我的好友(3)"),
                           QStringLiteral("A小助手"), QStringLiteral("Cai")}));
    EXPECT_EQ(posted, QStringList{QStringLiteral("DeleteFriend")});
    // Two of the three friends remain in the database and in the cache. Each is checked by itself,
    // since a removal from one does not show in the other.
    EXPECT_EQ(DBserver::sharedInstance().getAllFriends().size(), 2);
    EXPECT_EQ(NBCacheManager::sharedInstance().friendsData().size(), 2)
        << "the cache forgets him, so a reload does not bring him back";
    // Builds the list anew, which would show Bob again if he had been taken only from the visible
    // rows.
    page->reloadData();
    settle();
    EXPECT_FALSE(shown().contains(QStringLiteral("Bob")));
    NotificationCenter::defaultCenter().removeObserver(token);
}

// With the phone book closed, row 2 is the first friend. The page does not open the card itself;
// it posts a notification that carries the user.
TEST_F(FriendViewControllerTest, ClickingAFriendAsksForHisCard)
{
    seedFriends({makeFriend(QStringLiteral("u1"), QStringLiteral("Bob"))});
    open();
    QList<QVariant> users;
    const quint64 token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("didOrgMember"), [&](const Notification& note) {
            users.append(note.userInfo.value(QStringLiteral("user")));
        });
    clickRow(2);
    ASSERT_EQ(users.size(), 1);
    // The conversion yields a null pointer when the value is of another type, so this check has to
    // come before the next line reads through it.
    ASSERT_TRUE(users[0].value<AppUserPtr>());
    EXPECT_EQ(users[0].value<AppUserPtr>()->profileId, QStringLiteral("u1"));
    NotificationCenter::defaultCenter().removeObserver(token);
}

} // namespace

// Counts the rows whose views the page is asked for.
class CountingFriendPage : public FriendViewController
{
public:
    // Notes the row and leaves the building of the view to the real page, so the page behaves as
    // usual while the test learns which rows were redrawn.
    QWidget* treeTableView(ListTableView* list, qint64 row, const ListRows& rows) override
    {
        asked.append(row);
        return FriendViewController::treeTableView(list, row, rows);
    }
    QList<qint64> asked;
};

// A friend's presence, as the session reports it, redraws his row alone: the selection and the
// scroll position stay, and a friend out of sight costs no row.
TEST_F(FriendViewControllerTest, APresenceChangeRedrawsThatFriendsRowOnly)
{
    QList<AppUserPtr> friends;
    // The numbers are padded to two digits so that letter order equals numeric order: F02 comes
    // before F10. Friend number i therefore sits at row i + 2, below the two headers.
    for (int i = 0; i < 40; ++i)
        friends << makeFriend(QStringLiteral("u%1").arg(i, 2, 10, QLatin1Char('0')),
                              QStringLiteral("F%1").arg(i, 2, 10, QLatin1Char('0')));
    seedFriends(friends);
    // open() would create the plain page, so its steps are repeated here. The fixture owns the
    // object; the raw pointer only gives access to the recorded rows.
    auto* counting = new CountingFriendPage;
    page.reset(counting);
    page->resize(250, 560);
    page->show();
    settle();
    // Scrolls far enough that the first friends lose their views, while there are still rows below
    // to fill the page.
    page->friendTable->scrollToOffset(20 * ListTableView::kRowHeight);
    QCoreApplication::processEvents();
    const auto [first, count] = page->friendTable->rowsWithViews();
    ASSERT_GT(count, 6);
    // A row from the middle is wholly in sight, so clicking it does not scroll the list. With
    // first 20 and count 14 it would be row 27.
    const int row = first + count / 2;
    clickRow(row);
    ASSERT_EQ(page->friendTable->selectedRow(), row);
    const qint64 offset = page->friendTable->scrollOffset();
    // Valid for people only: std::get throws for a header row. Row 3, used below, is the second
    // friend, F01.
    const auto recordAt = [&](int at) {
        return std::get<ChineseStringPtr>(page->friendTable->tempData()->at(at))->user;
    };
    const AppUserPtr shownFriend = recordAt(row);
    const AppUserPtr hiddenFriend = recordAt(3);
    // If row 3 had a view, a change of that friend would rightly redraw it and the empty list
    // expected below would be wrong.
    ASSERT_LT(3, first) << "the fourth row is out of sight";
    ASSERT_NE(cellAt<FriendCell>(row), nullptr);
    EXPECT_TRUE(cellAt<FriendCell>(row)->statusImageName().isEmpty());

    // The dot is that of the visible row after the step, even when the step concerns the hidden
    // friend; redrawn lists the rows that may be asked for.
    struct Case
    {
        AppUserPtr user;
        const char* online;
        const char* status;
        QString dot;
        QList<qint64> redrawn;
    };
    // The steps build on each other. Going from 在线 to 忙碌 redraws the row although the dot stays
    // the same, the hidden friend's change leaves the visible dot as it was, and the last step
    // removes it.
    const Case cases[] = {
        {shownFriend, "1", "在线", QStringLiteral("[pc]"), {row}},
        {shownFriend, "1", "忙碌", QStringLiteral("[pc]"), {row}},
        {hiddenFriend, "1", "在线", QStringLiteral("[pc]"), {}},
        {shownFriend, "0", "离线", QString(), {row}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2")
                         .arg(c.user->nickName, QString::fromUtf8(c.status))
                         .toStdString());
        // Forgets the rows of the previous step, so that the comparison covers this change alone.
        counting->asked.clear();
        // The status is stored before the notification goes out, because the notification carries
        // only the address and the row has to look the status up.
        AppCenter::sharedInstance().setStatusWithJid(c.user->Jid, 2, QString::fromUtf8(c.online),
                                                     QString::fromUtf8(c.status));
        NotificationCenter::defaultCenter().post(
            QStringLiteral("Notification_tableRefreshStatusRow"), c.user->Jid);
        QCoreApplication::processEvents();
        EXPECT_EQ(counting->asked, c.redrawn);
        ASSERT_NE(cellAt<FriendCell>(row), nullptr);
        EXPECT_EQ(cellAt<FriendCell>(row)->statusImageName(), c.dot);
        EXPECT_EQ(page->friendTable->selectedRow(), row);
        EXPECT_EQ(page->friendTable->scrollOffset(), offset);
    }
    page->friendTable->grab().save(QStringLiteral("friends-presence-redrawn.png"));
}
