#pragma once

#include "Platform/Widgets/IndexSet.h"
#include "Platform/Widgets/RowHeightIndex.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtWidgets/QAbstractScrollArea>
#include <functional>
#include <map>

class TableView;
class TableRowView;

// The table's data source, as a view-based table asks it.
class TableViewDataSource
{
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfRowsInTableView(TableView* tableView) = 0;
};

// The table's delegate. Methods are named after the table delegate's selectors; tables have one
// column, so no column argument is passed.
class TableViewDelegate
{
public:
    virtual ~TableViewDelegate() = default;
    // The cell view of a row, usually from makeViewWithIdentifier(); none leaves the row empty.
    virtual QWidget* tableViewViewForRow(TableView* tableView, int row) = 0;
    // Asked once per row and cached until reloadData() or noteHeightOfRowsWithIndexesChanged().
    virtual double tableViewHeightOfRow(TableView* tableView, int row);
    virtual TableRowView* tableViewRowViewForRow(TableView*, int) { return nullptr; }
    virtual bool tableViewIsGroupRow(TableView*, int) { return false; }
    virtual bool tableViewShouldSelectRow(TableView*, int) { return true; }
    virtual void tableViewSelectionDidChange(TableView*) {}
    virtual void tableViewDidAddRowViewForRow(TableView*, TableRowView*, int) {}
    virtual void tableViewDidRemoveRowViewForRow(TableView*, TableRowView*, int) {}
};

enum class TableViewAnimation { None, Fade, SlideUp, SlideDown };

// A virtualised view-based table: only the rows in sight (and a margin) exist as widgets; a row
// that leaves it gives its cell view back to a pool keyed by the view's reuse identifier. Row
// tops come from cached heights with running sums, so opening and scrolling cost follows the
// rows in sight, not the number of rows.
class TableView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit TableView(QWidget* parent = nullptr);
    ~TableView() override;

    // Neither is owned; an owner that goes away first sets them to none.
    void setDataSource(TableViewDataSource* dataSource);
    TableViewDataSource* dataSource() const { return m_dataSource; }
    void setDelegate(TableViewDelegate* delegate);
    TableViewDelegate* delegate() const { return m_delegate; }

    virtual void reloadData();
    // Asks the delegate again for the views of these rows (heights stay cached).
    void reloadDataForRowIndexes(const IndexSet& rows);
    void noteHeightOfRowsWithIndexesChanged(const IndexSet& rows);
    void noteNumberOfRowsChanged();

    // Indexes are those after the insertion; the data source already holds the new rows.
    void insertRowsAtIndexes(const IndexSet& rows,
                             TableViewAnimation animation = TableViewAnimation::None);
    // Indexes are those before the removal; the data source no longer holds the rows.
    void removeRowsAtIndexes(const IndexSet& rows,
                             TableViewAnimation animation = TableViewAnimation::None);
    void moveRowAtIndex(int from, int to);
    void beginUpdates();
    void endUpdates();

    int numberOfRows() const { return m_heights.count(); }
    int rowHeight() const { return m_rowHeight; }
    void setRowHeight(int height);
    qint64 contentHeight() const { return m_heights.total(); }

    // Reuse: a pooled view with this identifier, else one made by the factory registered for it,
    // else none (the delegate then makes one and gives it the identifier).
    QWidget* makeViewWithIdentifier(const QString& identifier, QObject* owner);
    void registerViewFactory(const QString& identifier,
                             std::function<QWidget*(QObject* owner)> factory);
    static void setIdentifier(QWidget* view, const QString& identifier);
    static QString identifier(const QWidget* view);

    IndexSet selectedRowIndexes() const { return m_selection; }
    int selectedRow() const { return m_selection.first(); }
    bool isRowSelected(int row) const { return m_selection.contains(row); }
    virtual void selectRowIndexes(const IndexSet& rows, bool extend);
    void deselectRow(int row);
    void deselectAll();
    bool allowsMultipleSelection() const { return m_allowsMultipleSelection; }
    void setAllowsMultipleSelection(bool allows) { m_allowsMultipleSelection = allows; }
    bool allowsEmptySelection() const { return m_allowsEmptySelection; }
    void setAllowsEmptySelection(bool allows) { m_allowsEmptySelection = allows; }
    // The row of the last click (-1 for the empty area).
    int clickedRow() const { return m_clickedRow; }

    void scrollRowToVisible(int row);
    void scrollToOffset(qint64 y);
    qint64 scrollOffset() const;
    // A row's frame in content coordinates (y from the top of the first row).
    QRect rectOfRow(int row) const;
    // The row under a point of the viewport, -1 for none.
    int rowAtPoint(const QPoint& viewportPoint) const;
    // First row and count of the rows that have views (in sight plus the margin).
    std::pair<int, int> rowsWithViews() const;
    QWidget* viewAtRow(int row) const;
    TableRowView* rowViewAtRow(int row) const;
    // The row whose view holds `view` (or is it), -1 when none does.
    int rowForView(const QWidget* view) const;

    // The cell view's frame inside its row view.
    virtual QRect frameOfCellAtRow(int row, const QRect& rowBounds) const;
    // Drawn by the row view over its background (disclosure marks, badges).
    virtual void drawRowDecorations(QPainter& painter, int row, const QRect& rowBounds);

Q_SIGNALS:
    void selectionDidChange();
    void clicked(int row);
    void doubleClicked(int row);

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    // Chooses the row under a click; subclasses take clicks on their own marks first.
    virtual void handleClick(int row, const QPoint& viewportPoint, Qt::KeyboardModifiers mods);
    int nextSelectableRow(int from, int step) const;
    void setSelection(const IndexSet& rows);
    void layoutRows();

private:
    struct Anchor
    {
        int row = -1;
        qint64 delta = 0;
        bool atTop = true;
    };

    int askHeight(int row);
    std::vector<int> askHeights(int first, int count);
    Anchor captureAnchor() const;
    void restoreAnchor(const Anchor& anchor);
    void updateScrollBars();
    void makeRow(int row, qint64 offset);
    void recycleRow(TableRowView* rowView);
    void recycleAll();
    void shiftVisibleRows(const std::function<int(int)>& newRow);
    void refreshSelectionMarks();

    TableViewDataSource* m_dataSource = nullptr;
    TableViewDelegate* m_delegate = nullptr;
    RowHeightIndex m_heights;
    int m_rowHeight = 17;
    int m_margin = 96;
    std::map<int, TableRowView*> m_visible;
    QHash<QString, QList<QWidget*>> m_pool;
    QList<TableRowView*> m_emptyRowViews;
    QHash<QString, std::function<QWidget*(QObject*)>> m_factories;
    IndexSet m_selection;
    int m_selectionAnchor = -1;
    bool m_allowsMultipleSelection = false;
    bool m_allowsEmptySelection = true;
    int m_clickedRow = -1;
    int m_updateDepth = 0;
    bool m_layoutPending = false;
    bool m_inLayout = false;
};
