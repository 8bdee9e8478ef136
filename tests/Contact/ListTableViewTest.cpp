// ctest-label: ui
#include "Contact/ListTableView.h"
#include "Base/Model/AppPhoneUser.h"
#include "Base/Model/ListNode.h"
#include "Base/Tools/ChineseString.h"
#include "Contact/ContactRequests.h"
#include "Contact/ListHeaderCellView.h"
#include "Platform/Widgets/TableRowView.h"
#include "support/TestSupport.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <gtest/gtest.h>

namespace {

// Answers the phone-book relation request when the test says so.
class ScriptedRequests : public ContactRequests
{
public:
    // Callbacks wait here unanswered, in the order of the requests. A test reads the size to see
    // how often the list asked, and calls an entry with true or false when it wants the answer to
    // arrive.
    QList<Done> relations;
    void getPhoneBookRelation(Done done) override { relations.append(std::move(done)); }
};

// An owner that makes plain rows and hears clicks.
class Owner : public ListTableCellDelegate
{
public:
    QList<ListRow> clicked;
    QList<qint64> rightRows;
    // Grows only when a view is built new. A view handed back for reuse skips the increment, which
    // is how a test tells recycling from building.
    int viewsMade = 0;

    void cellClick(const ListRow& row) override { clicked.append(row); }
    void didRightMouseRow(qint64 row) override { rightRows.append(row); }
    // Asks the list for a reusable view first, builds one only when none comes back, and refills
    // it in both cases, so a header never keeps the node of its former row.
    QWidget* treeTableView(ListTableView* list, qint64 row, const ListRows& rows) override
    {
        const ListRow& object = rows->at(int(row));
        if (const auto* node = std::get_if<std::shared_ptr<ListNode>>(&object)) {
            // The cast turns both a missing view and one of another class into null, so one branch
            // covers both. The identifier must equal the one set below, odd spelling included, or
            // no header would ever be found again.
            auto* view = qobject_cast<ListHeaderCellView*>(
                list->makeViewWithIdentifier("ListHeaderell", nullptr));
            if (!view) {
                ++viewsMade;
                view = new ListHeaderCellView(QRect(0, 0, list->width(), 35));
                TableView::setIdentifier(view, QStringLiteral("ListHeaderell"));
            }
            view->showUserData(*node);
            return view;
        }
        auto* label = qobject_cast<QLabel*>(list->makeViewWithIdentifier("item", nullptr));
        if (!label) {
            ++viewsMade;
            label = new QLabel;
            TableView::setIdentifier(label, QStringLiteral("item"));
        }
        // Only records set a text. The AppPhoneUser row of the height test passes through here
        // without one, and that test looks just at its height and colour.
        if (const auto* record = std::get_if<ChineseStringPtr>(&object))
            label->setText((*record)->string);
        return label;
    }
};

ChineseStringPtr record(const QString& name)
{
    // The name goes into the record and into its user alike, so both levels agree whichever of
    // them is read.
    auto r = std::make_shared<ChineseString>();
    r->string = name;
    r->phoneUser = std::make_shared<AppPhoneUser>();
    r->phoneUser->name = name;
    return r;
}

std::shared_ptr<ListNode> section(const QString& name, bool open)
{
    auto node = ListNode::initWithNodeName(name);
    node->nodeType = ListNode::Section;
    node->isSpread = open;
    return node;
}

// Writes the rows as one line: "v" before an open section, ">" before a closed one, items by their
// plain name. An open A holding b, then a closed C, gives "vA b >C". Any other kind of row shows
// as "?" instead of dropping out unseen.
QString describe(const ListRows& rows)
{
    QStringList out;
    for (const ListRow& row : *rows) {
        if (const auto* node = std::get_if<std::shared_ptr<ListNode>>(&row))
            out << ((*node)->isSpread ? QStringLiteral("v") : QStringLiteral(">")) + (*node)->name;
        else if (const auto* r = std::get_if<ChineseStringPtr>(&row))
            out << (*r)->string;
        else
            out << QStringLiteral("?");
    }
    return out.join(QLatin1Char(' '));
}

class ListTableViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Installed before the list gets any rows, so a request made by opening a section lands in
        // the script. The tag names below repeat the names that fill() gives its two sections.
        ContactRequests::setShared(&requests);
        list.resize(250, 300);
        list.setListTableCellDelegate(&owner);
        list.setHeadTagName(QStringLiteral("手机通讯录"));
        list.setTailTageName(QStringLiteral("我的好友"));
        list.show();
    }
    // The shared pointer refers to a member of this fixture, which is destroyed right after this;
    // without the reset it would dangle into the next test.
    void TearDown() override { ContactRequests::setShared(nullptr); }

    // The friends page's shape: the phone book closed, the friends open with their items.
    void fill(int friends, int contacts = 2)
    {
        phoneBook = section(QStringLiteral("手机通讯录"), false);
        friendsSection = section(QStringLiteral("我的好友"), true);
        head.clear();
        tail.clear();
        for (int i = 0; i < contacts; ++i)
            head.append(record(QStringLiteral("p%1").arg(i)));
        for (int i = 0; i < friends; ++i)
            tail.append(record(QStringLiteral("f%1").arg(i)));
        // Each call makes a new row list and new sections, so a second fill() with the same counts
        // hands over different objects of equal shape.
        rows = std::make_shared<QList<ListRow>>();
        rows->append(phoneBook);
        rows->append(friendsSection);
        // Appends the single items of the open section. The contacts go only to the head argument,
        // as their section starts closed: fill(2) gives row 0 phone book, 1 friends, 2 f0, 3 f1.
        rows->append(tail);
        list.setDataSourceWithDataArray(rows, head, tail);
    }

    void clickRow(int row)
    {
        // rectOfRow() counts from the top of the content while mouse events count from the top of
        // the viewport, so the scroll offset comes off: a row at 700 with the list scrolled by 600
        // is clicked at 100.
        const QRect r = list.rectOfRow(row).translated(0, -int(list.scrollOffset()));
        const QPointF at = r.center();
        QMouseEvent press(QEvent::MouseButtonPress, at, list.viewport()->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(list.viewport(), &press);
        // The button is named as the one that changed but is absent from the held buttons, as in a
        // real release. Both events are delivered synchronously, so callers can check the rows
        // right after.
        QMouseEvent release(QEvent::MouseButtonRelease, at, list.viewport()->mapToGlobal(at),
                            Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(list.viewport(), &release);
    }

    // The requests and the owner stand before the list because members are destroyed in reverse
    // order: the list, which points to the owner, goes first.
    ScriptedRequests requests;
    Owner owner;
    ListTableView list;
    std::shared_ptr<ListNode> phoneBook;
    std::shared_ptr<ListNode> friendsSection;
    QList<ListRow> head;
    QList<ListRow> tail;
    // Shared with the list, which inserts and removes rows in this very object. That is why
    // describe(rows) shows the effect of a click.
    ListRows rows;
};

void pressKey(QWidget* widget, int key)
{
    // Sent straight to the widget, so the key arrives whether or not the window is active.
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

TEST_F(ListTableViewTest, ClicksOpenAndCloseSectionsInTheOwnersRows)
{
    fill(2);
    EXPECT_EQ(describe(rows), QStringLiteral(">手机通讯录 v我的好友 f0 f1"));

    clickRow(0);
    EXPECT_EQ(describe(rows), QStringLiteral("v手机通讯录 p0 p1 v我的好友 f0 f1"));
    // Four rows before the click plus p0 and p1.
    EXPECT_EQ(list.numberOfRows(), 6);
    EXPECT_EQ(phoneBook->orderNum, 2u);
    ASSERT_EQ(requests.relations.size(), 1) << "opening the phone book asks for its relations";

    // Closing the last section removes every row below it.
    clickRow(3);
    // Row 3 is the friends section, pushed down from row 1 by the two contacts. Of the six rows f0
    // and f1 go, which leaves four.
    EXPECT_EQ(describe(rows), QStringLiteral("v手机通讯录 p0 p1 >我的好友"));
    EXPECT_EQ(list.numberOfRows(), 4);
    EXPECT_EQ(requests.relations.size(), 1) << "closing asks nothing";

    clickRow(3);
    EXPECT_EQ(describe(rows), QStringLiteral("v手机通讯录 p0 p1 v我的好友 f0 f1"));
    EXPECT_EQ(requests.relations.size(), 1) << "only the phone book refreshes on opening";
    EXPECT_TRUE(owner.clicked.isEmpty()) << "section rows are not reported";

    // f0 is at row 4 now: phone book, p0, p1, friends, f0.
    clickRow(4);
    ASSERT_EQ(owner.clicked.size(), 1);
    EXPECT_EQ(std::get<ChineseStringPtr>(owner.clicked[0])->string, QStringLiteral("f0"));
    EXPECT_EQ(list.currentRow(), 4);
    EXPECT_EQ(describe(rows), QStringLiteral("v手机通讯录 p0 p1 v我的好友 f0 f1"));
}

TEST_F(ListTableViewTest, EmptySectionsAndAdjacentSectionsMoveNoRows)
{
    fill(0, 0);
    clickRow(0); // an empty head opens with nothing under it
    EXPECT_TRUE(phoneBook->isSpread);
    EXPECT_EQ(describe(rows), QStringLiteral("v手机通讯录 v我的好友"));
    // The pointer is read again after the second click, so the last check also relies on row 0
    // keeping this same header widget.
    auto* header = qobject_cast<ListHeaderCellView*>(list.viewAtRow(0));
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(header->isSpread()) << "the arrow still flips";
    EXPECT_EQ(header->numLabel->text(), QStringLiteral("(0)"));

    clickRow(0); // directly followed by a section: nothing to remove
    EXPECT_EQ(describe(rows), QStringLiteral(">手机通讯录 v我的好友"));
    EXPECT_FALSE(header->isSpread());
}

TEST_F(ListTableViewTest, OnlyRowsInSightAreWidgets)
{
    fill(2000);
    EXPECT_EQ(list.numberOfRows(), 2002);
    // The list is 300 high and these rows 35 each, so about nine fit. The bound of 40 leaves room
    // for spare rows but fails as soon as views are made for all 2002.
    const auto [first, count] = list.rowsWithViews();
    EXPECT_EQ(first, 0);
    EXPECT_LT(count, 40);
    EXPECT_LT(owner.viewsMade, 40);
    list.scrollRowToVisible(1500);
    // Lets layout work that was queued by the scroll run before the views are counted.
    QCoreApplication::processEvents();
    // The count runs on from the first screen, so the limit covers both positions together;
    // building afresh for every row on the way to 1500 would pass it by far.
    EXPECT_LT(owner.viewsMade, 60) << "scrolled-away rows give their views back";
}

TEST_F(ListTableViewTest, RowHeightsAndSelectionColours)
{
    phoneBook = section(QStringLiteral("手机通讯录"), true);
    rows = std::make_shared<QList<ListRow>>();
    // A bare AppPhoneUser is the third kind of row, the notice for an empty phone book. fill()
    // cannot make it, so the rows are put together by hand.
    auto emptyRow = std::make_shared<AppPhoneUser>();
    emptyRow->name = QStringLiteral("手机通讯录为空");
    rows->append(phoneBook);
    rows->append(emptyRow);
    rows->append(record(QStringLiteral("x")));
    list.setDataSourceWithDataArray(rows, {emptyRow}, {});
    EXPECT_EQ(list.rectOfRow(0).height(), 35);
    // Only the notice is tall. Like the section it has a transparent selection colour, so of the
    // three rows just the record shows that it is selected.
    EXPECT_EQ(list.rectOfRow(1).height(), 180);
    EXPECT_EQ(list.rectOfRow(2).height(), 35);
    EXPECT_EQ(list.rowViewAtRow(0)->selectionColor(), QColor(Qt::transparent));
    EXPECT_EQ(list.rowViewAtRow(1)->selectionColor(), QColor(Qt::transparent));
    EXPECT_EQ(list.rowViewAtRow(2)->selectionColor(), QColor(252, 230, 148));
}

TEST_F(ListTableViewTest, ArrowKeysActOnTheRowReachedAndReturnDoesNothing)
{
    fill(2);
    list.setFocus();
    // The phone book is closed here, so the first friend is at row 2. Its click is the one that
    // Return must not repeat.
    clickRow(2); // f0
    ASSERT_EQ(owner.clicked.size(), 1);
    pressKey(&list, Qt::Key_Return);
    EXPECT_EQ(owner.clicked.size(), 1);
    EXPECT_EQ(describe(rows), QStringLiteral(">手机通讯录 v我的好友 f0 f1"));

    pressKey(&list, Qt::Key_Down); // onto f1: reported like a click
    ASSERT_EQ(owner.clicked.size(), 2);
    EXPECT_EQ(list.currentRow(), 3);

    // Starts from row 3: the first press reaches f0 at row 2, the second the section at row 1, and
    // arriving there toggles it just as a click would.
    pressKey(&list, Qt::Key_Up);
    pressKey(&list, Qt::Key_Up); // onto the friends section: it closes
    EXPECT_EQ(describe(rows), QStringLiteral(">手机通讯录 >我的好友"));
    pressKey(&list, Qt::Key_Up); // onto the phone book: it opens
    EXPECT_EQ(describe(rows), QStringLiteral("v手机通讯录 p0 p1 >我的好友"));
}

TEST_F(ListTableViewTest, SelectionSurvivesReloadsWithoutActingAgain)
{
    fill(3);
    // Row 3 is f1, after the two sections and f0.
    clickRow(3); // f1
    ASSERT_EQ(owner.clicked.size(), 1);
    EXPECT_EQ(list.selectedRow(), 3);

    // The owner hands over new rows of the same shape: the selection stays and is not a click.
    fill(3);
    EXPECT_EQ(list.selectedRow(), 3);
    // Row 4 is f2, the last row. A selection made through this call moves the mark without a
    // cellClick, so the count stays at one.
    list.selectRowIndexes(IndexSet{4}, false); // the owner restores a selection itself
    EXPECT_EQ(owner.clicked.size(), 1);

    // Fewer rows than the selected index: the selection goes.
    fill(0);
    // fill(0) leaves rows 0 and 1, so the selected index 4 lies past the end and becomes -1, again
    // without a report.
    EXPECT_EQ(list.selectedRow(), -1);
    EXPECT_EQ(owner.clicked.size(), 1);
}

TEST_F(ListTableViewTest, RightClicksReportEachChangeOfRowOnce)
{
    fill(2);
    list.rightMouseDown(list.rectOfRow(2).center(), {});
    list.rightMouseDown(list.rectOfRow(2).center(), {});
    list.rightMouseDown(list.rectOfRow(3).center(), {});
    list.rightMouseDown(list.rectOfRow(2).center(), {});
    // Four rows of 35 end at 140, so a point at 290 hits none and is reported as row -1.
    list.rightMouseDown(QPoint(5, 290), {});
    // The repeat on row 2 is missing, but the return to it after row 3 is there: a click is
    // compared with the last row only, not with all rows seen before.
    EXPECT_EQ(owner.rightRows, (QList<qint64>{2, 3, 2, -1}));
}

TEST_F(ListTableViewTest, FewerFriendsKeepTheRowsAndTheCount)
{
    fill(3);
    // A copy, so shortening it leaves the list's own rows alone.
    auto fewer = std::make_shared<QList<ListRow>>(*rows);
    fewer->removeLast();
    list.reloadDataWithFriend(QList<ListRow>(tail.mid(0, 2)), fewer);
    // Compares pointers, not contents: with two friends against the three it has, the list must
    // still hold the very object from fill().
    EXPECT_EQ(list.tempData(), rows);
    EXPECT_EQ(list.forLength(), 3);

    auto more = std::make_shared<QList<ListRow>>(*rows);
    more->append(record(QStringLiteral("f3")));
    // Also a copy, which keeps the fixture's tail at three while this one grows to four.
    QList<ListRow> moreTail = tail;
    moreTail.append(more->last());
    list.reloadDataWithFriend(moreTail, more);
    EXPECT_EQ(list.tempData(), more);
    EXPECT_EQ(list.forLength(), 4);
    // Two sections and four friends.
    EXPECT_EQ(list.numberOfRows(), 6);
}

TEST_F(ListTableViewTest, AFailedRelationAnswerLeavesThePhoneBook)
{
    fill(1);
    clickRow(0);
    ASSERT_EQ(requests.relations.size(), 1);
    // Takes the callback out of the script before calling it, so a new request made during the
    // answer would not mix with it. The false stands for a failed request.
    requests.relations.takeFirst()(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(describe(rows), QStringLiteral("v手机通讯录 p0 p1 v我的好友 f0"));
}

} // namespace
