// ctest-label: ui
#include "Platform/Widgets/TableView.h"
#include "Platform/Widgets/TableRowView.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>
#include <gtest/gtest.h>
#include <numeric>

namespace {

// Drives a real TableView through one object that is both its data source and its delegate, and
// compares what the table shows with that object's vectors. The object counts the heights and
// views it is asked for, so a test can tell cached answers from fresh ones and recycled cells from
// new ones. A test opens the fixture's table on its rows; to change them it edits the vectors
// first and tells the table second, because the table asks for new data while it handles the
// notice. A shared helper then checks the key and position of each row that has a view.
class Cell : public QWidget
{
    Q_OBJECT
public:
    Cell() : label(new QLabel(this))
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 2, 8, 2);
        layout->addWidget(label);
    }
    Q_INVOKABLE void prepareForReuse() { ++reuses; }

    QLabel* label;
    // The key of the data shown, not the row number: the two differ once a row above is inserted,
    // removed or moved. -1 means no row has been assigned yet.
    int key = -1;
    QString kind;
    int reuses = 0;
};

class Rows : public TableViewDataSource, public TableViewDelegate
{
public:
    explicit Rows(
        int count, std::function<int(int)> height = [](int) { return 30; })
    {
        for (int i = 0; i < count; ++i) {
            keys.push_back(i);
            heights.push_back(height(i));
        }
    }

    int numberOfRowsInTableView(TableView*) override { return int(keys.size()); }
    double tableViewHeightOfRow(TableView*, int row) override
    {
        ++heightCalls;
        return heights[size_t(row)];
    }
    // Takes one of three paths: the shared widget for rows 0 and 1, a new cell without an
    // identifier, or a cell asked back from the table's pool and built only when the pool has none
    // of that kind. The made counter rises only where a cell is built, so it is the number of
    // cells created here.
    QWidget* tableViewViewForRow(TableView* table, int row) override
    {
        ++viewCalls;
        if (shared && row < 2)
            return shared;
        // The kind follows the parity of the key, not of the row, so a row keeps its kind when
        // others are inserted above it. Key 7 is Odd in row 7 and still Odd in row 12.
        const QString kind = keys[size_t(row)] % 2 ? QStringLiteral("Odd") : QStringLiteral("Even");
        if (!withIdentifiers) {
            ++made;
            auto* cell = new Cell;
            cell->key = keys[size_t(row)];
            return cell;
        }
        // The cast relies on widgets tagged Odd or Even being created just below as Cell. Another
        // widget type under those identifiers would make it undefined behaviour.
        auto* cell = static_cast<Cell*>(table->makeViewWithIdentifier(kind, nullptr));
        if (!cell) {
            cell = new Cell;
            TableView::setIdentifier(cell, kind);
            ++made;
        }
        // Set on recycled cells too, which still carry the key and text of the row they served
        // before.
        cell->key = keys[size_t(row)];
        cell->kind = kind;
        // QString::arg replaces each occurrence of the lowest numbered marker, so a single
        // argument fills both places: key 7 gives 第7行 row 7.
        cell->label->setText(QStringLiteral("第%1行 row %1").arg(cell->key));
        return cell;
    }
    TableRowView* tableViewRowViewForRow(TableView*, int row) override
    {
        if (!customRowViews)
            return nullptr;
        auto* rowView = new TableRowView;
        rowView->setSelectionColor(QColor(252, 230, 148));
        rowView->setProperty("custom", row);
        return rowView;
    }
    bool tableViewShouldSelectRow(TableView*, int row) override
    {
        // An empty function means that each row can be selected. It is tested first because
        // calling an empty std::function throws.
        return !selectable || selectable(row);
    }
    bool tableViewIsGroupRow(TableView*, int row) override
    {
        // Group rows are exactly the rows that cannot be selected, and there are none while no
        // predicate is set. With row % 5 != 0 and 12 rows, they are rows 0, 5 and 10.
        return selectable && !selectable(row);
    }
    void tableViewSelectionDidChange(TableView*) override { ++selectionChanges; }

    void insert(int at, int count)
    {
        for (int i = 0; i < count; ++i) {
            keys.insert(keys.begin() + at + i, nextKey++);
            heights.insert(heights.begin() + at + i, 30);
        }
    }
    void remove(int at, int count)
    {
        keys.erase(keys.begin() + at, keys.begin() + at + count);
        heights.erase(heights.begin() + at, heights.begin() + at + count);
    }
    // The target index counts after the row has been taken out, so move(100, 500) leaves the row
    // at exactly index 500 and shifts the old rows 101 to 500 up by one.
    void move(int from, int to)
    {
        const int key = keys[size_t(from)];
        const int height = heights[size_t(from)];
        keys.erase(keys.begin() + from);
        heights.erase(heights.begin() + from);
        keys.insert(keys.begin() + to, key);
        heights.insert(heights.begin() + to, height);
    }

    // Parallel to heights: entry n of both vectors describes row n, so an edit that adds or drops
    // rows has to touch both.
    std::vector<int> keys;
    std::vector<int> heights;
    std::function<bool(int)> selectable;
    bool withIdentifiers = true;
    bool customRowViews = false;
    QWidget* shared = nullptr; // handed out for rows 0 and 1 alike
    // Far above the keys of the largest test, 0 to 99999, so an inserted row cannot share a key
    // with an original one.
    int nextKey = 100000000;
    int heightCalls = 0;
    int viewCalls = 0;
    int made = 0;
    int selectionChanges = 0;
};

class TableViewTest : public ::testing::Test
{
protected:
    // Source, delegate and size are in place before reloadData, so the first load knows whom to
    // ask and how much fits. Processing events after show lets pending show and layout events
    // arrive before a test looks at geometry or visibility.
    void open(Rows& rows, int height = 400)
    {
        table.setDataSource(&rows);
        table.setDelegate(&rows);
        table.resize(320, height);
        table.reloadData();
        table.show();
        QCoreApplication::processEvents();
    }

    int widgetRowCount() const
    {
        int shown = 0;
        for (auto* rowView : table.viewport()->findChildren<TableRowView*>()) {
            if (rowView->isVisible())
                ++shown;
        }
        return shown;
    }

    // Every row that has a view shows that row's data and sits at the row's place.
    void expectViewsMatchRows(const Rows& rows)
    {
        auto [first, count] = table.rowsWithViews();
        for (int row = first; row < first + count; ++row) {
            auto* cell = qobject_cast<Cell*>(table.viewAtRow(row));
            ASSERT_NE(cell, nullptr) << "row " << row;
            EXPECT_EQ(cell->key, rows.keys[size_t(row)]) << "row " << row;
            // Row rectangles are in content coordinates, widget geometry is in viewport
            // coordinates, and the scroll offset is the difference: row 150 starts at 4500, so
            // with an offset of 4510 its view sits at -10.
            EXPECT_EQ(table.rowViewAtRow(row)->geometry().top(),
                      table.rectOfRow(row).top() - table.scrollOffset())
                << "row " << row;
        }
    }

    // The row at the top of the viewport and how far its top lies above it.
    std::pair<int, qint64> topRow() const
    {
        const int row = table.rowAtPoint(QPoint(1, 0));
        return {row, table.scrollOffset() - table.rectOfRow(row).top()};
    }

    // Press and release are delivered directly, without the event loop, so the selection can be
    // checked as soon as this returns. The y value is relative to the viewport, not to the
    // content.
    void click(int viewportY, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const QPointF at(10, viewportY);
        QMouseEvent press(QEvent::MouseButtonPress, at, table.viewport()->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, mods);
        QApplication::sendEvent(table.viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, table.viewport()->mapToGlobal(at),
                            Qt::LeftButton, Qt::NoButton, mods);
        QApplication::sendEvent(table.viewport(), &release);
    }

    void key(Qt::Key k)
    {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(&table, &press);
    }

    TableView table;
};

TEST_F(TableViewTest, HundredThousandRowsAskEachHeightOnceAndMakeViewsOnlyForRowsInSight)
{
    // Heights range from 20 to 80 in a scrambled but repeatable order, which exposes mistakes in
    // row positions that equal heights would hide.
    Rows rows(100000, [](int i) { return 20 + (i * 37) % 61; });
    open(rows);
    EXPECT_EQ(rows.heightCalls, 100000);
    EXPECT_EQ(table.contentHeight(),
              std::accumulate(rows.heights.begin(), rows.heights.end(), qint64(0)));
    const int withViews = table.rowsWithViews().second;
    EXPECT_GT(withViews, 0);
    // With rows at least 20 high, no more than 21 can touch a viewport of 400 pixels. The limit of
    // 40 leaves slack but still fails if views are made for rows out of sight.
    EXPECT_LT(withViews, 40);
    EXPECT_LE(rows.made, withViews + 2);
    EXPECT_EQ(widgetRowCount(), withViews);

    table.scrollToOffset(table.contentHeight() / 2);
    EXPECT_LT(table.rowsWithViews().second, 40);
    EXPECT_EQ(rows.heightCalls, 100000);
    expectViewsMatchRows(rows);

    table.scrollRowToVisible(99999);
    EXPECT_EQ(table.rowsWithViews().first + table.rowsWithViews().second, 100000);
    expectViewsMatchRows(rows);
}

TEST_F(TableViewTest, ScrollingHandsViewsBackByIdentifier)
{
    Rows rows(3000, [](int i) { return 24 + (i % 3) * 20; });
    open(rows);
    const int firstScreen = rows.made;
    for (int y = 0; y < 40000; y += 53) {
        table.scrollToOffset(y);
        ASSERT_LE(table.rowsWithViews().second, 40);
    }
    // A handful more than the first screen at most: rows of each kind come and go in step.
    EXPECT_LE(rows.made, firstScreen + 6);
    expectViewsMatchRows(rows);
    auto [first, count] = table.rowsWithViews();
    int reused = 0;
    for (int row = first; row < first + count; ++row) {
        auto* cell = qobject_cast<Cell*>(table.viewAtRow(row));
        EXPECT_EQ(cell->kind, rows.keys[size_t(row)] % 2 ? "Odd" : "Even");
        reused += cell->reuses;
    }
    EXPECT_GT(reused, 0);
    EXPECT_EQ(widgetRowCount(), count);
}

TEST_F(TableViewTest, ViewsWithoutIdentifierGoWithTheirRow)
{
    Rows rows(500);
    rows.withIdentifiers = false;
    open(rows);
    for (int y = 0; y < 10000; y += 200)
        table.scrollToOffset(y);
    // Objects passed to deleteLater live until their DeferredDelete event is delivered. Sending
    // those events here keeps cells that are already on their way out from being counted below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const int cells = int(table.viewport()->findChildren<Cell*>().size());
    EXPECT_EQ(cells, table.rowsWithViews().second);
    expectViewsMatchRows(rows);
}

TEST_F(TableViewTest, AViewHandedOutTwiceStaysWithTheLastRow)
{
    Rows rows(200);
    auto* shared = new Cell;
    TableView::setIdentifier(shared, QStringLiteral("Shared"));
    rows.shared = shared;
    open(rows);
    // A widget has only one parent, so when row 1 receives the same widget, row 0 loses it and has
    // to report no view.
    EXPECT_EQ(table.viewAtRow(0), nullptr);
    EXPECT_EQ(table.viewAtRow(1), shared);
    table.scrollToOffset(3000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Pooled once: asked for again, it comes back once and the pool is then empty.
    EXPECT_EQ(table.makeViewWithIdentifier(QStringLiteral("Shared"), nullptr), shared);
    EXPECT_EQ(table.makeViewWithIdentifier(QStringLiteral("Shared"), nullptr), nullptr);
}

TEST_F(TableViewTest, HeightsAreCachedUntilNotedChanged)
{
    Rows rows(1000);
    open(rows);
    const int asked = rows.heightCalls;
    table.scrollToOffset(3000);
    table.scrollToOffset(0);
    EXPECT_EQ(rows.heightCalls, asked);

    rows.heights[3] = 200;
    // The vector has changed but the table has not been told, so row 4 still starts at 4 × 30 =
    // 120. After the notice it starts at 3 × 30 + 200 = 290.
    EXPECT_EQ(table.rectOfRow(4).top(), 120);
    table.noteHeightOfRowsWithIndexesChanged(IndexSet{3});
    EXPECT_EQ(rows.heightCalls, asked + 1);
    EXPECT_EQ(table.rectOfRow(3).height(), 200);
    EXPECT_EQ(table.rectOfRow(4).top(), 290);
    EXPECT_EQ(table.rowViewAtRow(3)->height(), 200);
    expectViewsMatchRows(rows);

    // A row above the one at the top grows: the rows in sight stay where they are.
    table.scrollToOffset(table.rectOfRow(500).top() + 7);
    const auto before = topRow();
    // Row 10 grows from 30 to 90 above the viewport, so the scroll offset has to grow by the same
    // 60 pixels for row 500 to keep its 7 hidden pixels.
    rows.heights[10] = 90;
    table.noteHeightOfRowsWithIndexesChanged(IndexSet{10});
    EXPECT_EQ(topRow(), before);

    rows.heights.assign(1000, 10);
    table.reloadData();
    EXPECT_EQ(table.contentHeight(), 10000);
}

TEST_F(TableViewTest, InsertRemoveAndMoveKeepSelectionAndTheRowInSight)
{
    struct Case
    {
        const char* what;
        std::function<void(Rows&, TableView&)> change;
        std::vector<int> selectedKeys; // keys of the selected rows afterwards
        int topKey;                    // key of the row at the top of the viewport afterwards
        bool sameDelta;
    };
    const std::vector<Case> cases{
        {"insert above",
         [](Rows& r, TableView& t) {
             // The selected rows become 105 and 205 and the top row becomes 155, but their keys
             // stay the same. That is why the expectations are written as keys.
             r.insert(0, 5);
             t.insertRowsAtIndexes(IndexSet::range(0, 5));
         },
         {100, 200},
         150,
         true},
        {"insert below",
         [](Rows& r, TableView& t) {
             r.insert(180, 3);
             t.insertRowsAtIndexes(IndexSet::range(180, 3));
         },
         {100, 200},
         150,
         true},
        {"insert in sight",
         [](Rows& r, TableView& t) {
             r.insert(152, 2);
             t.insertRowsAtIndexes(IndexSet{152, 153});
         },
         {100, 200},
         150,
         true},
        {"remove a selected row",
         [](Rows& r, TableView& t) {
             r.remove(100, 1);
             t.removeRowsAtIndexes(IndexSet{100});
         },
         {200},
         150,
         true},
        {"remove the top row",
         [](Rows& r, TableView& t) {
             r.remove(150, 3);
             t.removeRowsAtIndexes(IndexSet::range(150, 3));
         },
         {100, 200},
         153,
         false},
        {"remove scattered",
         [](Rows& r, TableView& t) {
             r.remove(300, 1);
             r.remove(120, 1);
             r.remove(5, 1);
             t.removeRowsAtIndexes(IndexSet{5, 121, 302});
         },
         {100, 200},
         150,
         true},
        {"move a selected row down",
         [](Rows& r, TableView& t) {
             // The selection travels with the moved row to index 500. The top row slips from index
             // 150 to 149 and keeps its key and its offset.
             r.move(100, 500);
             t.moveRowAtIndex(100, 500);
         },
         {200, 100},
         150,
         true},
        {"move the top row away",
         [](Rows& r, TableView& t) {
             r.move(150, 900);
             t.moveRowAtIndex(150, 900);
         },
         {100, 200},
         151,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rows rows(1000);
        table.setAllowsMultipleSelection(true);
        open(rows);
        // Passing false replaces the selection instead of adding to it. One table serves all the
        // cases, so rows selected in the case before could otherwise remain.
        table.selectRowIndexes(IndexSet{100, 200}, false);
        table.scrollToOffset(150 * 30 + 10);
        ASSERT_EQ(topRow(), std::make_pair(150, qint64(10)));

        c.change(rows, table);

        std::vector<int> selectedKeys;
        const IndexSet selected = table.selectedRowIndexes();
        for (int row : selected.indexes())
            selectedKeys.push_back(rows.keys[size_t(row)]);
        std::sort(selectedKeys.begin(), selectedKeys.end());
        std::vector<int> expected = c.selectedKeys;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(selectedKeys, expected);
        const auto [row, delta] = topRow();
        EXPECT_EQ(rows.keys[size_t(row)], c.topKey);
        if (c.sameDelta) {
            EXPECT_EQ(delta, 10);
        }
        EXPECT_EQ(table.numberOfRows(), int(rows.keys.size()));
        expectViewsMatchRows(rows);
        // Selection is known both to the table, by index, and to each row view. The two have to
        // agree after the rows are renumbered.
        for (auto [first, count] = table.rowsWithViews(); count > 0; ++first, --count)
            EXPECT_EQ(table.rowViewAtRow(first)->isSelected(), table.isRowSelected(first));
    }
}

TEST_F(TableViewTest, RowsArrivingAtTheTopShowWhenScrolledToTheTop)
{
    Rows rows(100);
    open(rows);
    rows.insert(0, 2);
    table.insertRowsAtIndexes(IndexSet{0, 1});
    // At offset 0 the table stays at the top rather than following the row that was there, unlike
    // an insertion above a viewport that is scrolled down.
    EXPECT_EQ(table.scrollOffset(), 0);
    EXPECT_EQ(qobject_cast<Cell*>(table.viewAtRow(0))->key, rows.keys[0]);
}

TEST_F(TableViewTest, RemovingASelectedRowTellsTheDelegate)
{
    Rows rows(50);
    open(rows);
    table.selectRowIndexes(IndexSet{10}, false);
    const int before = rows.selectionChanges;
    rows.remove(20, 1);
    table.removeRowsAtIndexes(IndexSet{20});
    EXPECT_EQ(rows.selectionChanges, before);
    EXPECT_EQ(table.selectedRow(), 10);
    rows.remove(10, 1);
    table.removeRowsAtIndexes(IndexSet{10});
    EXPECT_EQ(rows.selectionChanges, before + 1);
    EXPECT_EQ(table.selectedRow(), -1);

    // 48 rows are left, so row 40 exists. After the cut to 30 it does not, and the reload has to
    // drop it from the selection.
    table.selectRowIndexes(IndexSet{40}, false);
    rows.keys.resize(30);
    rows.heights.resize(30);
    table.reloadData();
    EXPECT_TRUE(table.selectedRowIndexes().isEmpty());
}

TEST_F(TableViewTest, ClicksAndArrowKeysSelectOnlySelectableRows)
{
    Rows rows(12);
    rows.selectable = [](int row) { return row % 5 != 0; };
    open(rows);
    int clicks = 0;
    QObject::connect(&table, &TableView::clicked, [&](int) { ++clicks; });

    click(5); // row 0, a group row
    EXPECT_TRUE(table.selectedRowIndexes().isEmpty());
    EXPECT_EQ(table.clickedRow(), 0);
    click(2 * 30 + 5);
    EXPECT_EQ(table.selectedRowIndexes().indexes(), std::vector<int>{2});
    EXPECT_EQ(clicks, 2);

    table.selectRowIndexes(IndexSet{4}, false);
    // Row 5 cannot be selected, so Down goes from 4 to 6 and Up goes back over it the same way.
    key(Qt::Key_Down);
    EXPECT_EQ(table.selectedRow(), 6);
    key(Qt::Key_Up);
    EXPECT_EQ(table.selectedRow(), 4);
    table.selectRowIndexes(IndexSet{11}, false);
    key(Qt::Key_Down);
    EXPECT_EQ(table.selectedRow(), 11);

    table.setAllowsMultipleSelection(true);
    click(2 * 30 + 5);
    click(7 * 30 + 5, Qt::ControlModifier);
    EXPECT_EQ(table.selectedRowIndexes().indexes(), (std::vector<int>{2, 7}));
    // Taking row 2 out of the selection still makes it the last row clicked, so the range below
    // starts at 2 and not at 7.
    click(2 * 30 + 5, Qt::ControlModifier);
    EXPECT_EQ(table.selectedRowIndexes().indexes(), std::vector<int>{7});
    // The range runs from the last row clicked, without the rows that cannot be selected.
    click(9 * 30 + 5, Qt::ShiftModifier);
    EXPECT_EQ(table.selectedRowIndexes().indexes(), (std::vector<int>{2, 3, 4, 6, 7, 8, 9}));

    click(390); // below the last row
    EXPECT_EQ(table.clickedRow(), -1);
    EXPECT_TRUE(table.selectedRowIndexes().isEmpty());
    table.setAllowsEmptySelection(false);
    table.selectRowIndexes(IndexSet{3}, false);
    click(390);
    EXPECT_EQ(table.selectedRow(), 3);
    table.deselectAll();
    EXPECT_EQ(table.selectedRow(), 3);
}

TEST_F(TableViewTest, FindsTheRowOfAViewAndOfAPoint)
{
    Rows rows(100);
    rows.customRowViews = true;
    open(rows);
    // Row 40 now starts at the top edge, so row 41 covers y 30 to 59 of the viewport and the point
    // at y 35 falls in it.
    table.scrollToOffset(40 * 30);
    auto* cell = qobject_cast<Cell*>(table.viewAtRow(41));
    ASSERT_NE(cell, nullptr);
    // The label is nested inside the cell, so the lookup has to work for descendants of a row's
    // view. The table itself lies above the rows and gives -1.
    EXPECT_EQ(table.rowForView(cell->label), 41);
    EXPECT_EQ(table.rowForView(&table), -1);
    EXPECT_EQ(table.rowAtPoint(QPoint(5, 35)), 41);
    EXPECT_EQ(table.rowAtPoint(QPoint(-1, 35)), -1);
    EXPECT_EQ(table.rowViewAtRow(41)->property("custom").toInt(), 41);
    EXPECT_EQ(table.rowViewAtRow(41)->selectionColor(), QColor(252, 230, 148));
    expectViewsMatchRows(rows);
}

TEST_F(TableViewTest, RendersRowsForPeopleToLookAt)
{
    Rows rows(200, [](int i) { return 28 + (i % 4) * 12; });
    rows.selectable = [](int row) { return row % 6 != 0; };
    rows.customRowViews = true;
    open(rows, 300);
    table.selectRowIndexes(IndexSet{2}, false);
    table.scrollToOffset(0);
    const QString dir = QStringLiteral(TESSEL_BINARY_DIR "/screenshots");
    // Saving an image does not create directories, so the path has to exist first. mkpath also
    // succeeds when it is already there.
    QDir().mkpath(dir);
    const QImage image = table.grab().toImage();
    EXPECT_EQ(image.height(), 300);
    EXPECT_TRUE(image.save(dir + QStringLiteral("/TableView.png")));
}

} // namespace

#include "TableViewTest.moc"
