// ctest-label: ui
#include "Base/Views/AppButton.h"
#include "Message/Main/View/HeaderCell.h"
#include "Message/Main/View/MessageClipView.h"
#include "Message/Main/View/MessageTable.h"
#include "Message/Main/View/RefreshDelegate.h"
#include "Message/Main/View/cell/MsgCell/ProgressIndicator.h"
#include "Platform/NotificationCenter.h"
#include "support/TestSupport.h"

#include "Base/Views/ViewEvents.h"
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// Drives the two ways to ask for older messages: the button in the header row and a pull beyond
// the top of the table. A click on the button shows a spinner and, when that ends, calls the
// RefreshDelegate, which Pager counts. A wheel step at the top makes the clip view post
// "pullToRefresh" with a word for its conversation type, and it then ignores further pulls until
// continueLoad is called. Rows supplies only the row heights that scrolling needs.
struct Pager : RefreshDelegate
{
    int pages = 0;
    void refreshHistoryMessage() override { ++pages; }
};

TEST(HeaderCell, PagesAfterTheSpinnerOnlyWithHistory)
{
    HeaderCell header(QRect(0, 0, 600, HeaderCell::kHeight));
    header.show();
    Pager pager;
    header.setRefreshDelegate(&pager);
    EXPECT_EQ(header.textBtn()->text(), QStringLiteral("查看更多消息"));
    EXPECT_EQ(header.textBtn()->palette().color(QPalette::ButtonText), QColor(51, 124, 240));

    // No history has been announced yet, so this click must neither start the spinner nor hide the
    // button.
    ViewEvents::click(header.textBtn());
    EXPECT_TRUE(header.textBtn()->isVisible());
    EXPECT_FALSE(header.progress()->isVisible());

    header.setIsHaveHistory(true);
    ViewEvents::click(header.textBtn());
    EXPECT_FALSE(header.textBtn()->isVisible());
    EXPECT_TRUE(header.progress()->isVisible());
    EXPECT_TRUE(header.progress()->isAnimating());
    // The delegate is called only after the spinner's time; the 3000 ms on top are slack for a
    // slow machine.
    ASSERT_TRUE(waitUntil([&] { return pager.pages == 1; }, HeaderCell::kSpinnerMs + 3000));
    EXPECT_FALSE(header.progress()->isVisible());
    EXPECT_FALSE(header.textBtn()->isVisible()); // the list's next reload makes a new header
    // Leaves time for a timer that wrongly fires again to be counted.
    TestSupport::pumpFor(50);
    EXPECT_EQ(pager.pages, 1);
}

class Rows : public TableViewDataSource, public TableViewDelegate
{
public:
    int numberOfRowsInTableView(TableView*) override { return 40; }
    // Row 0 stands for the header. The total is 30 + 39 * 50 = 1980, well above the 300 high
    // table, so an offset of 500 can be reached.
    double tableViewHeightOfRow(TableView*, int row) override { return row == 0 ? 30 : 50; }
    QWidget* tableViewViewForRow(TableView*, int) override { return nullptr; }
};

void wheelUp(MessageTable& table)
{
    QWheelEvent wheel(QPointF(10, 10), table.viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent delivers before it returns, so the callers can check the posted notifications
    // straight away. The delta of 120 is one notch upwards.
    QApplication::sendEvent(table.viewport(), &wheel);
}

TEST(MessageClipView, PullBeyondTheTopAsksOnceForOlderMessages)
{
    Rows rows;
    MessageTable table;
    table.setDataSource(&rows);
    table.setDelegate(&rows);
    table.resize(400, 300);
    table.show();
    table.reloadData();
    auto* clip = new MessageClipView(&table, MessageClipView::Group);
    QStringList posted;
    const quint64 token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("pullToRefresh"), [&](const Notification& note) {
            posted << note.userInfo.value(QStringLiteral("info")).toString();
        });

    // Scrolled down, the header row is not in sight: nothing.
    table.scrollToOffset(500);
    QApplication::processEvents();
    // A point above the top is brought back to 0 even when no page is asked for.
    EXPECT_EQ(clip->constrainScrollPoint(-40), 0);
    EXPECT_TRUE(posted.isEmpty());

    table.scrollToOffset(0);
    QApplication::processEvents();
    wheelUp(table);
    EXPECT_EQ(posted, QStringList{QStringLiteral("groupUser")});
    EXPECT_TRUE(clip->isLoading());
    wheelUp(table); // already paging
    EXPECT_EQ(posted.size(), 1);
    clip->continueLoad();
    wheelUp(table);
    EXPECT_EQ(posted.size(), 2);

    clip->continueLoad();
    // A type without a word still sets the loading state but posts nothing, so the count stays at
    // 2.
    clip->setType(9);
    wheelUp(table);
    EXPECT_EQ(posted.size(), 2);
    EXPECT_TRUE(clip->isLoading());
    // The observer refers to the local list, so it has to go before the test returns.
    NotificationCenter::defaultCenter().removeObserver(token);

    const struct
    {
        qint32 type;
        const char* info;
    } infos[] = {{1, "chatUser"}, {2, "groupUser"}, {3, "helperUser"},
                 {4, "service"},  {5, "relnotice"}, {0, ""}};
    for (const auto& c : infos)
        EXPECT_EQ(MessageClipView::infoForType(c.type), QString::fromLatin1(c.info));
    EXPECT_EQ(table.focusPolicy(), Qt::NoFocus);
}

} // namespace
