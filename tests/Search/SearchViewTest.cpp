// ctest-label: ui
#include "SearchFixture.h"

#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLabel.h"
#include "Platform/NotificationCenter.h"
#include "Search/SearchCell.h"
#include "Search/SearchToServerCell.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QPushButton>

namespace {

using Records = QList<std::shared_ptr<NBUserBase>>;

Records groups(int count, int type = 1)
{
    Records out;
    for (int i = 0; i < count; ++i)
        out << makeGroup(QStringLiteral("g%1@conference.q").arg(i), QStringLiteral("群%1").arg(i),
                         type);
    return out;
}

// Makes consecutive users, so that server pages can follow one another without repeating anyone:
// people(0, 10) gives S-000 to S-009 and people(10, 9) goes on with S-010 to S-018.
QList<AppUserPtr> people(int first, int count)
{
    QList<AppUserPtr> out;
    for (int i = first; i < first + count; ++i)
        out << makeUser(QStringLiteral("S-%1").arg(i, 3, 10, QLatin1Char('0')),
                        QStringLiteral("ann%1").arg(i));
    return out;
}

// Drives the panel through mouse events and reads the result from two places: panel->data, with
// one list per section, and the table, whose flat rows also count a header for each section.
// Clicks need flat rows, so the helpers below turn sections into them.
class SearchViewTest : public SearchTest
{
protected:
    void SetUp() override
    {
        SearchTest::SetUp();
        // Qt reports a child widget as not visible while its window is hidden, so the isVisible()
        // checks need the panel shown first.
        panel->show();
    }

    // Selects a row by clicking it, as a person does.
    void clickRow(int flatRow)
    {
        KVXTableView* table = panel->tableView;
        // The row has to be inside the viewport, and the scroll settled, before its position is
        // taken. Otherwise the click could land outside the table or on another row.
        table->scrollRowToVisible(flatRow);
        QCoreApplication::processEvents();
        // rectOfRow() counts from the top of the whole list and mouse events count from the top of
        // the viewport. A row centred at 500 in a table scrolled by 300 is therefore clicked at y
        // 200.
        const QPoint at(20, int(table->rectOfRow(flatRow).center().y() - table->scrollOffset()));
        QMouseEvent press(QEvent::MouseButtonPress, at, table->viewport()->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &press);
        // Qt's buttons() holds what is still down after the event: the left button for the press,
        // none for the release.
        QMouseEvent release(QEvent::MouseButtonRelease, at, table->viewport()->mapToGlobal(at),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &release);
        // sendEvent() delivers at once, but work the click only queued runs here, before the test
        // looks at the result.
        QCoreApplication::processEvents();
    }
    void doubleClickRow(int flatRow)
    {
        // A double click starts with a complete single click, so the row's click handling has
        // already run when the second event arrives.
        clickRow(flatRow);
        KVXTableView* table = panel->tableView;
        // Worked out anew, since the click may have scrolled the table or changed its rows.
        const QPoint at(20, int(table->rectOfRow(flatRow).center().y() - table->scrollOffset()));
        QMouseEvent twice(QEvent::MouseButtonDblClick, at, table->viewport()->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &twice);
    }
    // The flat row of the last row of a section.
    int lastRowOf(int section) const
    {
        // Each section takes one header row plus its records. With two rows in section 0 and six
        // in section 1 the sum is 3 + 7 = 10, so the last row is 9, counted from 0.
        int row = 0;
        for (int s = 0; s <= section; ++s)
            row += 1 + int(panel->data.at(s).size());
        return row - 1;
    }
    // Groups are section 1 because the panel puts a 联系人 section in front when a search found only
    // groups. Without that section index 1 would not exist.
    qsizetype groupRows() const { return panel->data.at(1).size(); }
};

TEST_F(SearchViewTest, LocalKindsShowFiveThenTenMoreAtATime)
{
    const struct
    {
        int groups;
        // The first number is the count before any click. With 17 groups: five and a "more" row
        // make 6, ten further ones and "more" make 16, and the last two replace "more" to make 17.
        // With 6 groups the count stays 6, as the sixth group takes the place of "more".
        QList<qsizetype> rowsAfterClicks; // group rows shown, "more" included
    } cases[] = {
        {5, {5}},
        {6, {6, 6}},
        {15, {6, 15}},
        {17, {6, 16, 17}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.groups);
        panel->reloadWithArray({groups(c.groups)}, {QStringLiteral("群组")}, QStringLiteral("群"));
        for (qsizetype i = 0; i < c.rowsAfterClicks.size(); ++i) {
            // While groups are held back the last row is the "more" row, so clicking it is what
            // asks for the next ten.
            if (i > 0)
                clickRow(lastRowOf(1));
            EXPECT_EQ(groupRows(), c.rowsAfterClicks.at(i)) << "after " << i << " clicks";
            // The 3 are the 联系人 header, its server row and its "更多"; the 1 is the group header.
            // The data is checked at once but the table is waited for, since the next click needs
            // the new rows in place.
            ASSERT_TRUE(TestSupport::waitUntil(
                [&] { return panel->tableView->numberOfRows() == 3 + 1 + groupRows(); }));
        }
        // A string in the list is a "more" row and anything else is a record. This tells the two
        // equal counts of the 6-group case apart.
        const bool endsWithMarker = std::holds_alternative<QString>(panel->data.at(1).last());
        EXPECT_FALSE(endsWithMarker);
    }
}

TEST_F(SearchViewTest, ServerRowStandsForPeopleWhenOnlyGroupsMatched)
{
    panel->reloadWithArray({groups(2), groups(1, 0)},
                           {QStringLiteral("群组"), QStringLiteral("讨论组")},
                           QStringLiteral("ann"));
    EXPECT_EQ(panel->titleArray, QStringList({QStringLiteral("联系人"), QStringLiteral("群组"),
                                              QStringLiteral("讨论组")}));
    // The server row has its own height and cell type, and the click on it further down selects
    // nothing.
    EXPECT_EQ(panel->tableView->rectOfRow(1).height(), 90);
    EXPECT_TRUE(qobject_cast<SearchToServerCell*>(panel->tableView->viewAtRow(1)));
    clickRow(1);
    EXPECT_TRUE(panel->tableView->selectedRowIndexes().isEmpty());
    saveScreenshot(QStringLiteral("search-server-row"));

    // "更多" asks the server from the start; a full page of 10 ends with another "更多".
    clickRow(2);
    // Row 2 is the "更多" below the server row. No person has been received yet, so the request
    // begins at index 0.
    ASSERT_EQ(services.userSearches.size(), 1);
    EXPECT_EQ(services.userSearches.at(0).name, QStringLiteral("ann"));
    EXPECT_EQ(services.userSearches.at(0).startIndex, 0);
    // Takes the waiting request off the list and answers it. Since it is removed, a later size of
    // 1 can only be the next request.
    services.userSearches.takeFirst().block(true, people(0, 10));
    // Ten people and the "更多" row; the server row has given way to them.
    EXPECT_EQ(panel->data.at(0).size(), 11);
    EXPECT_EQ(std::get<QString>(panel->data.at(0).last()), QStringLiteral("联系人更多"));
    EXPECT_EQ(panel->titleArray.value(0), QStringLiteral("联系人"));
    // The page of ten leaves a single entry here, not one for each user.
    EXPECT_EQ(services.addedToDirectory.size(), 1);

    // The next page starts after the first; 9 users end the paging.
    clickRow(lastRowOf(0));
    ASSERT_EQ(services.userSearches.size(), 1);
    // The index counts people received, so the "更多" row that made the section 11 long is not in
    // it.
    EXPECT_EQ(services.userSearches.at(0).startIndex, 10);
    services.userSearches.takeFirst().block(true, people(10, 9));
    // 10 + 9 people, with the old "更多" removed before the new page is added.
    EXPECT_EQ(panel->data.at(0).size(), 19);
    EXPECT_FALSE(std::holds_alternative<QString>(panel->data.at(0).last()));
    EXPECT_EQ(panel->searchIndext, 19);
}

TEST_F(SearchViewTest, ServerFindingNobodyLeavesTheOtherSections)
{
    panel->reloadWithArray({groups(2)}, {QStringLiteral("群组")}, QStringLiteral("ann"));
    clickRow(2);
    ASSERT_EQ(services.userSearches.size(), 1);
    services.userSearches.takeFirst().block(true, {});
    // A successful but empty answer removes the whole 联系人 section, so the groups move from index 1
    // to index 0.
    EXPECT_EQ(panel->titleArray, QStringList({QStringLiteral("群组")}));
    ASSERT_EQ(panel->data.size(), 1);
    EXPECT_EQ(panel->data.at(0).size(), 2);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return panel->tableView->numberOfRows() == 3; }));

    // Local people and a failed page: the section stays, without its "更多".
    panel->reloadWithArray({Records{makeUser(QStringLiteral("P-1"), QStringLiteral("ann"))}},
                           {QStringLiteral("联系人")}, QStringLiteral("ann"));
    // The rows are the header, the one local person and "更多", which puts "更多" at row 2 here as
    // well.
    clickRow(2);
    services.userSearches.takeFirst().block(false, {});
    EXPECT_EQ(panel->data.at(0).size(), 1);
    // The section now ends at row 1, so a click aimed at row 2 must not start another request.
    clickRow(2);
    EXPECT_TRUE(services.userSearches.isEmpty());
}

TEST_F(SearchViewTest, NothingMatchedOffersTheServerButton)
{
    panel->reloadWithArray({}, {}, QStringLiteral("nobody"));
    EXPECT_FALSE(panel->tableView->isVisible());
    EXPECT_TRUE(panel->tipsLab->isVisible());
    EXPECT_TRUE(panel->searchBtn->isVisible());
    EXPECT_EQ(panel->tipsLab->text(), QStringLiteral("没有搜素结果"));
    saveScreenshot(QStringLiteral("search-nothing"));

    // The button goes as soon as it is pressed, before any answer, so one search cannot be sent
    // twice with it.
    panel->searchBtn->click();
    EXPECT_FALSE(panel->searchBtn->isVisible());
    ASSERT_EQ(services.userSearches.size(), 1);
    services.userSearches.takeFirst().block(true, {});
    EXPECT_TRUE(panel->tipsLab->isVisible());
    // An empty answer leaves the text alone on the panel; the button is not offered a second time
    // for the same term.
    EXPECT_FALSE(panel->searchBtn->isVisible());
    EXPECT_FALSE(panel->tableView->isVisible());

    // The signed-in user is never among the server's results.
    panel->reloadWithArray({}, {}, QStringLiteral("z"));
    panel->searchBtn->click();
    services.userSearches.takeFirst().block(
        true, {makeUser(QStringLiteral("P-me"), QStringLiteral("Zme")),
               makeUser(QStringLiteral("P-9"), QStringLiteral("Zed"))});
    EXPECT_TRUE(panel->tableView->isVisible());
    EXPECT_FALSE(panel->tipsLab->isVisible());
    // Of the two users received only Zed is listed, and a page this short adds no "更多" row.
    EXPECT_EQ(shownRows(), QStringList({QStringLiteral("联系人: Zed")}));
}

TEST_F(SearchViewTest, ServerTermCannotShiftTheRequestColumnsAndOldRepliesAreDropped)
{
    panel->reloadWithArray({}, {}, QStringLiteral("a,b"));
    panel->searchBtn->click();
    ASSERT_EQ(services.userSearches.size(), 1);
    // The comma is taken out of the term, "a,b" becoming "ab", because commas separate the columns
    // of the request.
    EXPECT_EQ(services.userSearches.at(0).name, QStringLiteral("ab"));
    // A new search replaced this one before its answer came.
    panel->reloadWithArray({groups(1)}, {QStringLiteral("群组")}, QStringLiteral("x"));
    services.userSearches.takeFirst().block(true, people(0, 3));
    EXPECT_EQ(panel->titleArray, QStringList({QStringLiteral("联系人"), QStringLiteral("群组")}));
    // The two rows are still the server row and "更多" of the new search. The three people answer a
    // search that is gone and must not replace them.
    EXPECT_EQ(panel->data.at(0).size(), 2);
}

TEST_F(SearchViewTest, DoubleClicksOpenOnlyRealResults)
{
    QList<QVariantMap> opened;
    const quint64 token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("DidMessageSend"),
        [&](const Notification& note) { opened.append(note.userInfo); });
    auto contact = makeContact(QStringLiteral("r1"), QStringLiteral("赵六"),
                               QStringLiteral("13800000001"), AppPhoneUser::Friend);
    // Flat rows: 0 to 2 are the 联系人 header, server row and "更多", 3 and 4 the group header and
    // group, 5 and 6 the phone-book header and contact.
    panel->reloadWithArray({groups(1), Records{contact}},
                           {QStringLiteral("群组"), QStringLiteral("手机通讯录")},
                           QStringLiteral("x"));
    // Header, then the server row: neither opens a conversation.
    doubleClickRow(0);
    EXPECT_TRUE(panel->isVisible());
    // The server row closes the panel like a result does, yet posts no DidMessageSend. That is why
    // the panel is shown again before the next double click.
    doubleClickRow(1);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(opened.isEmpty());

    panel->show();
    doubleClickRow(4); // the group
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.at(0), (QVariantMap{{QStringLiteral("row"), qint64(7)}}));

    // A phone-book contact opens once its profile loaded, and not when the load failed.
    panel->show();
    doubleClickRow(6);
    // The double click only starts the load. The test answers by calling the stored callback,
    // first with false and then with true.
    ASSERT_EQ(services.profileLoads.size(), 1);
    EXPECT_EQ(services.profileLoads.at(0).first, QStringLiteral("PP-r1"));
    services.profileLoads.takeFirst().second(false);
    EXPECT_EQ(opened.size(), 1);
    panel->show();
    doubleClickRow(6);
    services.profileLoads.takeFirst().second(true);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.at(1).value(QStringLiteral("MsgType")), QStringLiteral("chatMsg"));
    // The conversation brought forward has the profile id in lower case: PP-r1 gives pp-r1@q.
    EXPECT_EQ(services.raised.last(), QStringLiteral("pp-r1@q"));
    // The observer writes to a local list, so it must be gone before the test returns.
    NotificationCenter::defaultCenter().removeObserver(token);
}

// The row chosen among one search's results is no row of the next search's: a new result, or the
// same search run again over lists that changed, starts with nothing chosen.
TEST_F(SearchViewTest, ANewResultKeepsNoRowOfTheOldChosen)
{
    QList<QVariantMap> opened;
    const quint64 token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("DidMessageSend"),
        [&](const Notification& note) { opened.append(note.userInfo); });
    const auto person = [](const char* id, const QString& name) -> Records {
        return {makeUser(QString::fromLatin1(id), name)};
    };
    // In both cases the chosen flat row still exists after the new result, so a selection kept by
    // its number would silently point at a record nobody picked.
    const struct
    {
        const char* what;
        Records before;
        QString beforeTitle;
        // Row 1 is the only person below the first header. Row 4 is the first group, behind the
        // three rows of the 联系人 section and the group header.
        int chosen;
        Records after;
        QString afterTitle;
    } cases[] = {
        {"another search", person("S-9", QStringLiteral("自动回复")), QStringLiteral("联系人"), 1,
         person("S-2", QStringLiteral("李娜")) + person("S-7", QStringLiteral("罗诺桐")),
         QStringLiteral("联系人")},
        {"the same search again", groups(3), QStringLiteral("群组"), 4, groups(4),
         QStringLiteral("群组")},
    };
    for (const auto& next : cases) {
        SCOPED_TRACE(next.what);
        panel->reloadWithArray({next.before}, {next.beforeTitle}, QStringLiteral("a"));
        clickRow(next.chosen);
        // Proves that the click selected something; without it the empty selection below would
        // show nothing.
        ASSERT_EQ(panel->tableView->selectedRowIndexes(), IndexSet{next.chosen});
        panel->reloadWithArray({next.after}, {next.afterTitle}, QStringLiteral("b"));
        EXPECT_TRUE(panel->tableView->selectedRowIndexes().isEmpty());
        // Return opens nothing that was not chosen.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(panel->tableView, &enter);
        EXPECT_TRUE(opened.isEmpty());
        // Shown again so that the next case's click has visible rows to hit.
        panel->show();
    }
    saveScreenshot(QStringLiteral("search-new-result-nothing-chosen"));
    NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(SearchViewTest, ReusedRowsShowOnlyWhatTheirRecordHas)
{
    Records many;
    for (const AppUserPtr& user : people(0, 4))
        many << user;
    panel->reloadWithArray({many}, {QStringLiteral("联系人")}, QStringLiteral("ann"));
    auto* person = qobject_cast<SearchCell*>(panel->tableView->viewAtRow(1));
    // qobject_cast gives null for another cell type, and the assertion stops the test before the
    // pointer is used.
    ASSERT_TRUE(person);
    EXPECT_EQ(person->nameLabel->text(), QStringLiteral("ann0"));
    // The same view, reused for a "more" row, shows only its caption.
    panel->reloadWithArray({groups(6)}, {QStringLiteral("群组")}, QStringLiteral("群"));
    // Six groups show as five and a "more" row, so the section's last row is the one with the
    // caption.
    auto* more = qobject_cast<SearchCell*>(panel->tableView->viewAtRow(lastRowOf(1)));
    ASSERT_TRUE(more);
    EXPECT_EQ(more->title, QStringLiteral("群组更多"));
    EXPECT_TRUE(more->checkMoreLabel->isVisible());
    EXPECT_EQ(more->checkMoreLabel->text(), QStringLiteral("更多"));
    // The name of the person shown before must be emptied, not just covered, and the picture and
    // message hidden.
    EXPECT_TRUE(more->nameLabel->text().isEmpty());
    EXPECT_FALSE(more->headView->isVisible());
    EXPECT_FALSE(more->msgLabel->isVisible());
    // A phone-book row shows the plain number when it has no highlight.
    auto contact = makeContact(QStringLiteral("r1"), QStringLiteral("赵六"),
                               QStringLiteral("13800000001"), AppPhoneUser::Friend);
    panel->reloadWithArray({Records{contact}}, {QStringLiteral("手机通讯录")},
                           QStringLiteral("赵"));
    // The phone book is section 1 here too, behind the added 联系人 section, which makes the contact
    // row 4.
    auto* row = qobject_cast<SearchCell*>(panel->tableView->viewAtRow(lastRowOf(1)));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->msgLabel->text(), QStringLiteral("13800000001"));
    EXPECT_TRUE(row->headView->isVisible());
}

} // namespace
