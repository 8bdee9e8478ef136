// ctest-label: ui
#include "Base/Views/IconShelf.h"
#include "Base/Views/AppView.h"
#include "Base/Views/IconShelfCell.h"
#include "Platform/Clock.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QDir>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <gtest/gtest.h>

namespace {

// Drives an icon grid inside a scroll area with synthetic mouse and key events and checks its
// layout, cell reuse, selection, hover and grouped reloads. One object serves as data source and
// delegate: the grid asks it for the number of cells and for the cells it needs, and it records
// selections and double clicks as text. The fixture sets up the grid without data, so a test calls
// load first, which connects that object and reloads. A changed count reaches the grid only
// through reloadData, and between beginChanges and commitChanges only at the commit.
class Pictures : public IconShelfDataSource, public IconShelfDelegate
{
public:
    qint64 count = 0;
    // Counts cells constructed, not cells asked for; the difference between the two is the reuse.
    int made = 0;
    QStringList heard;

    qint64 numberOfCellsInCollectionView(IconShelf*) override { return count; }
    IconShelfCell* collectionViewCellForIndex(IconShelf* grid, qint64 index) override
    {
        // Gives back a cell no longer in use, or null when there is none to spare.
        IconShelfCell* cell =
            grid->dequeueReusableCellWithIdentifier(QStringLiteral("Cell_Identifier"));
        if (!cell) {
            cell = new IconShelfCell(QStringLiteral("Cell_Identifier"));
            ++made;
        }
        QImage image(24, 24, QImage::Format_ARGB32);
        // The hue steps by 37 degrees and wraps at 360, so neighbours differ clearly: index 9
        // gives 333 and index 10 gives 10.
        image.fill(QColor::fromHsv(int(index * 37 % 360), 200, 230));
        image.setText(QStringLiteral("name"), QStringLiteral("表情%1").arg(index));
        // Also needed for a reused cell, which still holds the picture of its former index.
        cell->setImage(image);
        return cell;
    }
    void collectionViewDidSelectCellAtIndex(IconShelf*, qint64 index) override
    {
        heard << QStringLiteral("select %1").arg(index);
    }
    void collectionViewDidDoubleClickedCellAtIndex(IconShelf*, qint64 index) override
    {
        heard << QStringLiteral("double %1").arg(index);
    }
};

class IconShelfTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        area.resize(160 + 2, 100);
        area.setFrameShape(QFrame::NoFrame);
        // Together with the missing frame this keeps the viewport at the full size of the area, so
        // 100 pixels of height really show.
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid = new IconShelf;
        grid->resize(160, 10);
        // The scroll area takes ownership of the grid, so the fixture never deletes it.
        area.setWidget(grid);
        area.show();
    }
    void load(qint64 count)
    {
        pictures.count = count;
        grid->dataSource = &pictures;
        grid->delegate = &pictures;
        grid->reloadData();
        QCoreApplication::processEvents();
    }
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons held = Qt::NoButton)
    {
        // Qt wants the button that caused the event and, separately, those held afterwards: a move
        // has no cause, a press holds the left button and a release holds none.
        QMouseEvent event(type, at, grid->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                          Qt::NoModifier);
        QApplication::sendEvent(grid, &event);
    }
    void click(QPointF at)
    {
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, at);
    }
    void key(int code)
    {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(grid, &press);
    }

    QScrollArea area;
    IconShelf* grid = nullptr;
    Pictures pictures;
};

TEST_F(IconShelfTest, GeometryOfAPartlyFilledGrid)
{
    load(12); // 5 columns of 32, rows 0-2, the last row holds two cells
    EXPECT_EQ(grid->numberOfColumns(), 5u);
    EXPECT_EQ(grid->numberOfRows(), 3u);
    EXPECT_EQ(grid->height(), 96);
    // Index 7 is column 7 % 5 = 2 and row 7 / 5 = 1, each times 32.
    EXPECT_EQ(grid->rectForCellAtIndex(7), QRect(64, 32, 32, 32));
    // The last index is 11, so 12 gets an empty rectangle even though its place lies inside the
    // grid.
    EXPECT_EQ(grid->rectForCellAtIndex(12), QRect());
    // The point is column first, then row: 11 % 5 = 1 and 11 / 5 = 2.
    EXPECT_EQ(grid->positionOfCellAtIndex(11), QPoint(1, 2));
    // A hit is row * 5 + column: (63.9, 33) is row 1, column 1, so 6. (70, 70) works out as 12,
    // which does not exist. The right edge at 160 is already outside, and -1 must not be rounded
    // into column 0.
    const struct
    {
        QPointF point;
        qint64 index;
    } hits[] = {
        {{0, 0}, 0},
        {{63.9, 33}, 6},
        {{70, 70}, IconShelf::kNotFound},
        {{40, 70}, 11},
        {{159.9, 0}, 4},
        {{160, 0}, IconShelf::kNotFound},
        {{-1, 5}, IconShelf::kNotFound},
    };
    for (const auto& h : hits)
        EXPECT_EQ(grid->indexOfCellAtPoint(h.point), h.index) << h.point.x() << "," << h.point.y();
    EXPECT_EQ(grid->indexOfCellAtPosition(4, 2), IconShelf::kNotFound);
    // Plain arithmetic would turn column 5 of row 0 into the existing index 5, so the column has
    // to be checked by itself.
    EXPECT_EQ(grid->indexOfCellAtPosition(5, 0), IconShelf::kNotFound);
    // A click below the last cell of the partly filled row changes nothing.
    click({140, 80});
    EXPECT_TRUE(grid->selection().isEmpty());

    IconShelf narrow;
    // Narrower than one cell of 32, so no column fits; the row count then has to be 0 without
    // dividing by the column count.
    narrow.resize(20, 10);
    narrow.dataSource = &pictures;
    narrow.reloadData();
    EXPECT_EQ(narrow.numberOfColumns(), 0u);
    EXPECT_EQ(narrow.numberOfRows(), 0u);
    EXPECT_EQ(narrow.height(), 0);
}

TEST_F(IconShelfTest, OnlyCellsNearTheVisibleRowsExist)
{
    load(200); // 40 rows; 100 px shows about three
    const auto [start, count] = grid->visibleRange();
    EXPECT_EQ(start, 0);
    // 100 pixels touch rows 0 to 3, and with the extra row that makes five rows of five cells.
    EXPECT_EQ(count, 25); // rows 0-4: the rows in sight and one more below
    EXPECT_EQ(pictures.made, 25);
    EXPECT_FALSE(grid->cellAtIndex(30));
    area.verticalScrollBar()->setValue(640); // row 20 at the top
    QCoreApplication::processEvents();
    const auto [later, laterCount] = grid->visibleRange();
    // 640 / 32 is row 20, and one spare row above it starts at 19 * 5 = 95.
    EXPECT_EQ(later, 95);
    EXPECT_TRUE(grid->cellAtIndex(100));
    EXPECT_FALSE(grid->cellAtIndex(10));
    // Cells that scrolled away were reused, not made again.
    EXPECT_LE(pictures.made, 35);
    (void)laterCount;
}

TEST_F(IconShelfTest, ClicksSelectAndASecondQuickClickIsOneDoubleClick)
{
    qint64 now = 1000000;
    // The second source reads now by reference, so the test moves time forward by hand and does
    // not depend on the speed of the machine.
    Clock::setSourceForTesting([] { return 1.7e9; }, [&now] { return now; });
    struct Restore
    {
        // Runs on every way out of the test; otherwise later tests would read a clock that refers
        // to a dead local variable.
        ~Restore() { Clock::resetForTesting(); }
    } restore;
    load(10);
    click({40, 5});
    now += 100;
    click({40, 5});
    now += 100;
    click({40, 5});
    // All three clicks hit cell 1. The third is just as quick as the second but starts neither a
    // new selection nor another double click.
    EXPECT_EQ(pictures.heard,
              QStringList({QStringLiteral("select 1"), QStringLiteral("double 1")}));
    EXPECT_TRUE(grid->cellAtIndex(1)->isSelected());
}

TEST_F(IconShelfTest, ArrowKeysMoveBetweenCellsAndStopAtTheEdges)
{
    load(10); // 5 columns, 2 rows
    // Down and Up move by 5, so 2 goes to 7, while 7 would go to 12 and there are only ten cells.
    // Right from 4 runs on into the next row at 5. A move that leads nowhere leaves the selection
    // empty.
    const struct
    {
        qint64 from;
        int key;
        qint64 to; // -1: nothing selected
    } moves[] = {
        {2, Qt::Key_Down, 7},  {7, Qt::Key_Down, -1}, {7, Qt::Key_Up, 2},     {2, Qt::Key_Up, -1},
        {4, Qt::Key_Right, 5}, {0, Qt::Key_Left, -1}, {9, Qt::Key_Right, -1},
    };
    for (const auto& m : moves) {
        // Each case sets its own start, because the one before may have ended with nothing
        // selected.
        grid->selectCellAtIndex(m.from);
        key(m.key);
        EXPECT_EQ(grid->selection().isEmpty() ? -1 : grid->selection().first(), m.to)
            << m.from << " key " << m.key;
    }
}

TEST_F(IconShelfTest, HoverShowsThePreviewOnTheOtherSide)
{
    load(10);
    grid->resize(320, grid->height());
    IconShelf other; // a grid made in code shows no boards
    other.resize(160, 10);
    // Creates the two boards; other gets no such call and therefore still has none further down.
    grid->awakeFromNib();
    ASSERT_TRUE(grid->appView() && grid->rightView());
    EXPECT_EQ(grid->rightView()->geometry(), QRect(250, 0, 64, 64));
    // Cell 4 spans x 128 to 159, so 149 and 150 lie in the same cell and only the side of the
    // preview can change between them.
    mouse(QEvent::MouseMove, {149, 5});
    EXPECT_TRUE(grid->rightView()->isVisible());
    EXPECT_FALSE(grid->appView()->isVisible());
    EXPECT_EQ(grid->formorSelection(), 4);
    EXPECT_TRUE(grid->cellAtIndex(4)->isHovering());
    mouse(QEvent::MouseMove, {150, 5});
    EXPECT_FALSE(grid->rightView()->isVisible());
    EXPECT_TRUE(grid->appView()->isVisible());
    EXPECT_FALSE(other.appView());
    const QString dir = QStringLiteral(TESSEL_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    area.grab().save(dir + QStringLiteral("/iconshelf-hover.png"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(grid, &leave);
    EXPECT_FALSE(grid->rightView()->isVisible());
    EXPECT_FALSE(grid->appView()->isVisible());
    EXPECT_FALSE(grid->cellAtIndex(4)->isHovering());
}

TEST_F(IconShelfTest, ReloadBetweenBeginAndCommitHappensOnceAtCommit)
{
    load(10);
    grid->beginChanges();
    pictures.count = 20;
    grid->reloadData();
    grid->reloadData();
    // Neither reload has taken effect yet, although the data source already answers 20.
    EXPECT_EQ(grid->numberOfCells(), 10);
    grid->commitChanges();
    EXPECT_EQ(grid->numberOfCells(), 20);
    EXPECT_EQ(grid->numberOfRows(), 4u);

    pictures.count = 0;
    grid->reloadData();
    EXPECT_EQ(grid->height(), 0);
    int posted = 0;
    // The token is needed to remove the observer again, which has to happen before posted goes out
    // of scope, as the callback holds a reference to it.
    const quint64 token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("EnteredImage"), [&](const Notification&) { ++posted; });
    // The grid is empty here, so a move over the spot where cell 0 used to be announces nothing.
    mouse(QEvent::MouseMove, {5, 5});
    EXPECT_EQ(posted, 0);
    NotificationCenter::defaultCenter().removeObserver(token);
}

} // namespace
