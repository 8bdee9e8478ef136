// ctest-label: ui
#include "SearchFixture.h"

#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLabel.h"
#include "Platform/Clock.h"
#include "Platform/NotificationCenter.h"
#include "Search/SearchCell.h"
#include "Search/SearchInfoCard.h"

#include <QtWidgets/QPushButton>

namespace {

// The four sections each have a match for "z": Liz holds it inside the name, 张伟, 周末讨论 and 赵六 by
// their readings. Zed is missing from the phone book rows; he is the contact seeded with
// NoRelation.
TEST_F(SearchTest, SectionsComeInTheirOrderWithPeopleByFirstCharacter)
{
    seedDirectory();
    type(QStringLiteral("z"));
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(bar->sectionTitleArray,
              QStringList({QStringLiteral("联系人"), QStringLiteral("群组"),
                           QStringLiteral("讨论组"), QStringLiteral("手机通讯录")}));
    // zoe starts with the text's own character; Zhang, Liz and 张伟 (read "zhang wei") follow in
    // the table's order. Neither the signed-in Zme nor the service account is a person here.
    EXPECT_EQ(shownRows(),
              QStringList({QStringLiteral("联系人: zoe, Zhang, Liz, 张伟, +联系人更多"),
                           QStringLiteral("群组: Zeta项目组"), QStringLiteral("讨论组: 周末讨论"),
                           QStringLiteral("手机通讯录: 赵六/13800000001, Zara/13800000002")}));
    saveScreenshot(QStringLiteral("search-z"));
}

TEST_F(SearchTest, ReadingsInitialsAndNumbersFindTheirRecords)
{
    seedDirectory();
    // Names are found by initials (zw, ln, yfb) and by full reading (zhangwei, zhaoliu). The seven
    // zeros are in the numbers of 赵六 and Zara; 张伟's account phone 13900000001 has them too, yet no
    // person is expected. Without a match the people section stays and holds a placeholder, which
    // shownRows() prints without "+" because it is a record and not a marker.
    const struct
    {
        QString text;
        QStringList rows;
    } cases[] = {
        {QStringLiteral("zw"), {QStringLiteral("联系人: 张伟, +联系人更多")}},
        {QStringLiteral("zhangwei"), {QStringLiteral("联系人: 张伟, +联系人更多")}},
        {QStringLiteral("ln"), {QStringLiteral("联系人: 李娜, +联系人更多")}},
        {QStringLiteral("yfb"),
         {QStringLiteral("联系人: 无本地搜索结果...到服务器搜索, +联系人更多"),
          QStringLiteral("群组: 研发部")}},
        {QStringLiteral("zhaoliu"),
         {QStringLiteral("联系人: 无本地搜索结果...到服务器搜索, +联系人更多"),
          QStringLiteral("手机通讯录: 赵六/13800000001")}},
        {QStringLiteral("0000000"),
         {QStringLiteral("联系人: 无本地搜索结果...到服务器搜索, +联系人更多"),
          QStringLiteral("手机通讯录: 赵六/13800000001, Zara/13800000002")}},
        {QStringLiteral("ZOË"), {QStringLiteral("联系人: zoe, +联系人更多")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // type() adds to what the field holds, so without clearing the second case would search
        // for "zwzhangwei".
        bar->searchBar->clear();
        bar->isBeginEdit = true;
        type(c.text);
        EXPECT_EQ(shownRows(), c.rows);
    }
    // The matched characters are marked in the rows.
    bar->searchBar->clear();
    type(QStringLiteral("zw"));
    // Section 0 holds the people, and its first item is the record. The "more" item after it is a
    // string, on which this std::get would throw.
    const auto zhangWei = std::dynamic_pointer_cast<AppUser>(
        std::get<std::shared_ptr<NBUserBase>>(panel->data.at(0).at(0)));
    ASSERT_TRUE(zhangWei->atributeStr);
    EXPECT_EQ(zhangWei->atributeStr->runs.size(), 2);
    // Flat row 0 is the header of the people section, so the first person is row 1.
    auto* cell = qobject_cast<SearchCell*>(panel->tableView->viewAtRow(1));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->nameLabel->text().contains(QStringLiteral("color:#3dab99")));
}

TEST_F(SearchTest, PhoneBookKeepsOneRowPerNumberAndMarksWhatMatched)
{
    seedDirectory();
    // r4 shares its number with Zara (r2), and r5 has 138 in both name and number. They are
    // written before the first key press, so the reads it starts can find them.
    ASSERT_TRUE(DBserver::sharedInstance().insertPhoneContactUseTransaction({
        makeContact(QStringLiteral("r4"), QStringLiteral("Zara Two"), QStringLiteral("13800000002"),
                    AppPhoneUser::Friend),
        makeContact(QStringLiteral("r5"), QStringLiteral("号码138"), QStringLiteral("13811112222"),
                    AppPhoneUser::Friend),
    }));
    type(QStringLiteral("zara"));
    // The later name match replaces the earlier one under the shared number.
    EXPECT_EQ(shownRows().value(1), QStringLiteral("手机通讯录: Zara Two/13800000002"));

    bar->searchBar->clear();
    type(QStringLiteral("138"));
    const QStringList rows = shownRows();
    // Both entries of the shared number match by number: the first keeps the place.
    EXPECT_EQ(rows.value(1), QStringLiteral("手机通讯录: 赵六/13800000001, Zara/13800000002, "
                                            "号码138/13811112222"));
    // Section 1 is the phone book here, as no group or discussion matches "138". Its items have to
    // be records: std::get throws on a string.
    for (const SearchItem& item : panel->data.at(1)) {
        const auto contact =
            std::dynamic_pointer_cast<AppPhoneUser>(std::get<std::shared_ptr<NBUserBase>>(item));
        // Name and number both hold the text: only the name is marked.
        const bool nameMatched = contact->name.contains(QStringLiteral("138"));
        // The number is marked exactly when the name is not: 赵六 and Zara have numberAtributeStr,
        // 号码138 has not.
        EXPECT_EQ(contact->numberAtributeStr.has_value(), !nameMatched)
            << contact->name.toStdString();
    }
    // Rows 0 to 2 are the people header, the placeholder and the "more" row, and row 3 is the
    // phone book header. Row 4 is therefore 赵六, who matched by number.
    auto* cell = qobject_cast<SearchCell*>(panel->tableView->viewAtRow(4));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->msgLabel->isVisible());
    EXPECT_TRUE(cell->msgLabel->text().contains(QStringLiteral("<span")));
    saveScreenshot(QStringLiteral("search-phonebook"));
}

TEST_F(SearchTest, PanelShowsWithTheFirstCharacterAndGoesWithTheLast)
{
    seedDirectory();
    bar->controlTextDidBeginEditing();
    type(QStringLiteral("z"));
    type(QStringLiteral("o"));
    backspace();
    backspace();
    EXPECT_FALSE(panel->isVisible());
    type(QStringLiteral("l"));
    EXPECT_TRUE(panel->isVisible());
    // The whole list is compared, so it also proves that "o" and the first backspace, which both
    // leave text in the field, call neither show nor remove.
    EXPECT_EQ(stub.calls, QStringList({QStringLiteral("show"), QStringLiteral("remove"),
                                       QStringLiteral("show")}));
    bar->controlTextDidEndEditing();
    EXPECT_FALSE(bar->searchBarView->image().isNull());
}

TEST_F(SearchTest, ResultsOfTheStoreArriveWithoutRetyping)
{
    seedDirectory();
    type(QStringLiteral("zeta"));
    EXPECT_EQ(shownRows().value(1), QStringLiteral("群组: Zeta项目组"));
    // A group written after the search is found by the next keystroke's read.
    ASSERT_TRUE(DBserver::sharedInstance().insertGroup(
        makeGroup(QStringLiteral("g9@conference.q"), QStringLiteral("Zeta二组"), 1)));
    // Added to the field, this searches for "zeta二", which Zeta项目组 does not match, so the new
    // group alone fills the section.
    type(QStringLiteral("二"));
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return shownRows().value(1) == QStringLiteral("群组: Zeta二组"); }));
}

TEST_F(SearchTest, SignOutForgetsTheAccountsDirectory)
{
    seedDirectory();
    type(QStringLiteral("z"));
    // Checked before the sign-out, since a directory that was empty from the start would let the
    // checks after it pass without proving anything.
    EXPECT_FALSE(bar->contactDic.isEmpty());
    // The checks follow without a wait, so the clearing has to be done by the time post() returns.
    NotificationCenter::defaultCenter().post(QStringLiteral("logOutMessage"));
    EXPECT_TRUE(bar->contactDic.isEmpty());
    EXPECT_TRUE(bar->phoneUserData.isEmpty());
    EXPECT_TRUE(panel->friendDic.isEmpty());

    // Bob signs in; his directory holds only "Zoltan". The cache's user table is replaced by his.
    DBserver::sharedInstance().closeDB();
    signIn(QStringLiteral("bob"), makeUser(QStringLiteral("B-me"), QStringLiteral("Bob")));
    ASSERT_TRUE(DBserver::sharedInstance().insertUserInfoUseTransaction(
        {makeUser(QStringLiteral("B-1"), QStringLiteral("Zoltan"))}));
    // Comes after the sign-in and the insert, so the cache is filled from Bob's store with Zoltan
    // already in it.
    NBCacheManager::sharedInstance().cacheData();
    bar->searchBar->clear();
    bar->isBeginEdit = true;
    type(QStringLiteral("z"));
    EXPECT_EQ(shownRows().value(0), QStringLiteral("联系人: Zoltan, +联系人更多"));
    // A single section: Zeta项目组 and the phone book of the first account match "z" too and must not
    // appear.
    EXPECT_EQ(shownRows().size(), 1) << shownRows().join(QLatin1Char('|')).toStdString();
}

TEST_F(SearchTest, RelationRequestIsAskedOncePerSignInAndWaitsAfterAFailure)
{
    qint64 uptime = 1000000;
    // Uptime is read through a reference, so the test moves time by changing the variable, while
    // the wall clock stands still.
    Clock::setSourceForTesting([] { return 1.7e9; }, [&uptime] { return uptime; });
    // Puts the clock back on leaving the test, also when an ASSERT returns early. Declared after
    // uptime, it is destroyed first, so the clock never reads a variable that is gone.
    struct Restore
    {
        ~Restore() { Clock::resetForTesting(); }
    } restore;
    // No phone-book contact with a relation: every keystroke would ask again.
    type(QStringLiteral("a"));
    type(QStringLiteral("b"));
    // Two keys but one request: the second key comes while the first request is still unanswered.
    ASSERT_EQ(services.relationRequests.size(), 1);
    services.relationRequests.takeFirst()(false);
    // Uptime has not moved since the failure, so this key must not ask. After the step of 60001
    // the next one does.
    type(QStringLiteral("c"));
    EXPECT_TRUE(services.relationRequests.isEmpty());
    uptime += 60001;
    type(QStringLiteral("d"));
    ASSERT_EQ(services.relationRequests.size(), 1);
    // The server stored relations; the store is read again and the contact is found.
    ASSERT_TRUE(DBserver::sharedInstance().insertPhoneContactUseTransaction({makeContact(
        QStringLiteral("r1"), QStringLiteral("abcd"), QStringLiteral("1"), AppPhoneUser::Friend)}));
    // The field holds "abcd" by now, which is the new contact's name. No key follows, so the
    // answer itself has to bring the row.
    services.relationRequests.takeFirst()(true);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return shownRows().value(1) == QStringLiteral("手机通讯录: abcd/1"); }));
    // Takes the relations away again, the state in which the first key asked. After a successful
    // answer the request must still not come back.
    ASSERT_TRUE(DBserver::sharedInstance().deletePhoneBookUserRelation(bar->phoneUserData));
    type(QStringLiteral("e"));
    EXPECT_TRUE(services.relationRequests.isEmpty());
}

TEST_F(SearchTest, ArrowKeysWalkTheRowsAndReturnOpensTheConversation)
{
    seedDirectory();
    quint64 token = 0;
    QList<QVariantMap> opened;
    token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("DidMessageSend"),
        [&](const Notification& note) { opened.append(note.userInfo); });
    type(QStringLiteral("z"));
    KVXTableView* table = panel->tableView;
    table->setFocus();
    // Header, zoe, Zhang, Liz: each step selects the next flat row.
    for (int expected : {0, 1, 2, 3}) {
        // With nothing selected, the first Down lands on flat row 0, which is the header and can
        // be selected by key.
        key(table, Qt::Key_Down);
        EXPECT_EQ(table->selectedRow(), expected);
    }
    EXPECT_EQ(info->currentIndex(), 0);
    // Moving the selection by key also fills the detail panel, without a click or Return.
    EXPECT_EQ(qobject_cast<SearchInfoCard*>(info->currentWidget())->name(), QStringLiteral("Liz"));
    key(table, Qt::Key_Up);
    EXPECT_EQ(table->selectedRow(), 2);
    key(table, Qt::Key_Return);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(panel->isDoubleClik);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.at(0).value(QStringLiteral("MsgType")).toString(), QStringLiteral("chatMsg"));
    // 7 is what FakeSearchServices::temporarySetToTop() returns, so the notification carries the
    // row the service gave.
    EXPECT_EQ(opened.at(0).value(QStringLiteral("row")).toLongLong(), 7);
    // Up moved the selection from Liz back to Zhang, who is seeded as P-1; makeUser() lowers the
    // id, hence p-1@q.
    EXPECT_EQ(services.raised, QStringList({QStringLiteral("p-1@q")}));
    // The observer writes into the local list by reference, so it must not outlive it.
    NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(SearchTest, DetailPanelShowsTheClickedRecordOnItsTab)
{
    seedDirectory();
    type(QStringLiteral("z"));
    // Flat rows for "z": 0 header, 1 to 4 people, 5 the "more" row, 6 header, 7 Zeta项目组, 8 header,
    // 9 周末讨论, 10 header, 11 赵六, 12 Zara.
    const struct
    {
        int flatRow;
        int tab;
        QString name;
    } clicks[] = {
        {7, 1, QStringLiteral("Zeta项目组")}, // header 6 above it
        {12, 0, QStringLiteral("Zara")},      // a phone-book contact shows the person card
        {1, 0, QStringLiteral("zoe")},
    };
    for (const auto& c : clicks) {
        panel->tableView->selectRowIndexes(IndexSet{}, false);
        const QRect r = panel->tableView->rectOfRow(c.flatRow);
        panel->tableView->scrollRowToVisible(c.flatRow);
        QCoreApplication::processEvents();
        // rectOfRow() counts from the top of the content and the press needs a point in the
        // viewport, so the offset is taken off. It is read after the scrolling, since an earlier
        // value could point at another row.
        const QPoint at(20, int(r.center().y() - panel->tableView->scrollOffset()));
        QMouseEvent press(QEvent::MouseButtonPress, at,
                          panel->tableView->viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel->tableView->viewport(), &press);
        EXPECT_TRUE(info->isVisible());
        EXPECT_EQ(info->currentIndex(), c.tab) << c.name.toStdString();
        EXPECT_EQ(qobject_cast<SearchInfoCard*>(info->currentWidget())->name(), c.name);
    }
    saveScreenshot(QStringLiteral("search-detail"));
}

} // namespace
