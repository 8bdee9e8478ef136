// ctest-label: ui
#include "Search/KVXTableView.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Sections of the given sizes; `headers` says which have a header row.
class Sections : public KVXTableViewDataSource, public KVXTableViewDelegate
{
public:
    // Indexed by section number. value() gives 0 or false past the end of a list, so a section not
    // listed counts as empty and without a header.
    QList<int> rows;
    QList<bool> headers;
    std::optional<qint64> sections; // none: the operation is not implemented

    qint64 tableViewNumberOfRowsInSection(KVXTableView*, qint64 section) override
    {
        return rows.value(section);
    }
    qint64 numberOfSectionsInTableView(KVXTableView* table) override
    {
        // The qualified call reaches the base implementation; an unqualified one would come back
        // here and recurse. The cases with std::nullopt expect that default to give one section.
        return sections ? *sections : KVXTableViewDataSource::numberOfSectionsInTableView(table);
    }
    bool tableViewHasHeaderViewForSection(KVXTableView*, qint64 section) override
    {
        return headers.value(section);
    }
    QWidget* tableViewViewForIndexPath(KVXTableView*, const IndexPath& path) override
    {
        return new QLabel(QStringLiteral("%1.%2").arg(path.section).arg(path.row));
    }
    QWidget* tableViewViewForHeaderInSection(KVXTableView*, qint64 section) override
    {
        return new QLabel(QStringLiteral("header %1").arg(section));
    }
    // Fixed heights make the layout countable: two headers and five rows come to 2 * 30 + 5 * 50 =
    // 310.
    double tableViewHeightForHeaderViewForSection(KVXTableView*, qint64) override { return 30; }
    double tableViewHeightForRowAtIndexPath(KVXTableView*, const IndexPath&) override { return 50; }
};

// Presses the left button at the middle of the row's height. No scroll offset is taken off, so the
// table must not be scrolled: the three rows clicked below end at 30 + 2 * 50 = 130, in a table
// 400 high.
void click(KVXTableView& table, int row)
{
    const QPoint at(10, table.rectOfRow(row).center().y());
    QMouseEvent press(QEvent::MouseButtonPress, at, table.viewport()->mapToGlobal(at),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table.viewport(), &press);
}

// "h3" is the header of section 3, "1.2" row 2 of section 1, "-" a row without index path.
QStringList flatRows(KVXTableView& table, int extra = 1)
{
    QStringList out;
    for (int row = 0; row < table.numberOfRowsInTableView(&table) + extra; ++row) {
        // Starts false for each row, so a header found earlier cannot mark the rows after it.
        bool header = false;
        const qint64 section = table.tableViewGetSectionFromRow(row, &header);
        if (header) {
            out << QStringLiteral("h%1").arg(section);
            continue;
        }
        const std::optional<IndexPath> path = table.tableViewIndexPathForRow(row);
        out << (path ? QStringLiteral("%1.%2").arg(path->section).arg(path->row)
                     : QStringLiteral("-"));
    }
    return out;
}

TEST(KVXTableView, FlatRowsFollowSectionsWithTheirHeaders)
{
    // Flat rows count headers too. In the first case h0 is row 0, its rows are 1 and 2, h1 is row
    // 3 and its rows are 4 to 6; row 7 is past the end. An empty section still shows its header,
    // and a section count of 0 hides the four rows the source would report.
    const struct
    {
        QList<int> rows;
        QList<bool> headers;
        std::optional<qint64> sections;
        QStringList expected; // one past the last row included
    } cases[] = {
        {{2, 3}, {true, true}, 2, {"h0", "0.0", "0.1", "h1", "1.0", "1.1", "1.2", "-"}},
        {{3}, {true}, std::nullopt, {"h0", "0.0", "0.1", "0.2", "-"}},
        {{2}, {false}, std::nullopt, {"0.0", "0.1", "-"}},
        {{0, 2}, {true, true}, 2, {"h0", "h1", "1.0", "1.1", "-"}},
        {{2, 1}, {false, true}, 2, {"0.0", "0.1", "h1", "1.0", "-"}},
        {{4}, {true}, 0, {"-"}},
    };
    for (const auto& c : cases) {
        KVXTableView table;
        Sections source;
        source.rows = c.rows;
        source.headers = c.headers;
        source.sections = c.sections;
        table.setKvxTableViewDataSource(&source);
        EXPECT_EQ(flatRows(table), c.expected) << c.expected.join(QLatin1Char(' ')).toStdString();
        // The source is declared after the table and destroyed before it, so the table has to let
        // go of it first.
        table.setKvxTableViewDataSource(nullptr);
    }
}

TEST(KVXTableView, ViewsHeightsAndIndexPathsOfShownRows)
{
    KVXTableView table;
    table.resize(300, 400);
    Sections source;
    source.rows = {2, 3};
    source.headers = {true, true};
    source.sections = 2;
    table.setKvxTableViewDataSource(&source);
    table.reloadData();
    ASSERT_EQ(table.numberOfRows(), 7);
    EXPECT_EQ(table.rectOfRow(0).height(), 30);
    EXPECT_EQ(table.rectOfRow(1).height(), 50);
    EXPECT_EQ(table.contentHeight(), 2 * 30 + 5 * 50);
    auto* header = qobject_cast<QLabel*>(table.viewAtRow(3));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->text(), QStringLiteral("header 1"));
    EXPECT_FALSE(table.indexPathForView(header));
    // Section 1 begins with its header at flat row 3, so its row 2 is at 3 + 1 + 2 = 6.
    auto* row = qobject_cast<QLabel*>(table.viewAtRow(6));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text(), QStringLiteral("1.2"));
    EXPECT_EQ(table.indexPathForView(row), (IndexPath{1, 2}));
    table.setKvxTableViewDataSource(nullptr);
}

TEST(KVXTableView, OnlyTheDelegateMakesRowsSelectable)
{
    KVXTableView table;
    table.resize(300, 400);
    Sections source;
    source.rows = {2};
    source.headers = {true};
    // Sections is a delegate as well, but is set as data source alone, so the first three clicks
    // find no delegate to allow them.
    table.setKvxTableViewDataSource(&source);
    table.reloadData();
    for (int row = 0; row < 3; ++row) {
        click(table, row);
        EXPECT_TRUE(table.selectedRowIndexes().isEmpty());
    }

    // Allows rows and refuses sections, noting each question, so the lists show what was asked and
    // how often.
    struct Chooser : KVXTableViewDelegate
    {
        QList<IndexPath> rows;
        QList<qint64> sections;
        bool tableViewShouldSelectRowAtIndexPath(KVXTableView*, const IndexPath& path) override
        {
            rows << path;
            return true;
        }
        bool tableViewShouldSelectSection(KVXTableView*, qint64 section) override
        {
            sections << section;
            return false;
        }
    } chooser;
    table.setKvxTableViewDelegate(&chooser);
    click(table, 0);
    EXPECT_TRUE(table.selectedRowIndexes().isEmpty());
    // Flat row 2 comes after header 0 and one row, hence row 1 of section 0.
    click(table, 2);
    EXPECT_EQ(table.selectedRow(), 2);
    EXPECT_EQ(chooser.sections, QList<qint64>{0});
    EXPECT_EQ(chooser.rows, QList<IndexPath>{(IndexPath{0, 1})});
    table.setKvxTableViewDelegate(nullptr);
    table.setKvxTableViewDataSource(nullptr);
}

} // namespace
