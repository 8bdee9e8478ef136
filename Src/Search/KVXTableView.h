#pragma once

#include "Platform/Widgets/TableView.h"
#include "Search/IndexPath.h"

#include <optional>

class KVXTableView;

// Sections, header rows, heights and views of a sectioned table. The defaults are the answers of
// a data source that does not implement the operation.
class KVXTableViewDataSource
{
public:
    virtual ~KVXTableViewDataSource() = default;
    virtual qint64 tableViewNumberOfRowsInSection(KVXTableView* tableView, qint64 section) = 0;
    virtual qint64 numberOfSectionsInTableView(KVXTableView*) { return 1; }
    virtual bool tableViewHasHeaderViewForSection(KVXTableView*, qint64) { return false; }
    virtual double tableViewHeightForRowAtIndexPath(KVXTableView* tableView, const IndexPath& path);
    virtual double tableViewHeightForHeaderViewForSection(KVXTableView* tableView, qint64 section);
    virtual QWidget* tableViewViewForHeaderInSection(KVXTableView*, qint64) { return nullptr; }
    virtual QWidget* tableViewViewForIndexPath(KVXTableView*, const IndexPath&) { return nullptr; }
};

// Selection of a sectioned table; without a delegate nothing can be selected.
class KVXTableViewDelegate
{
public:
    virtual ~KVXTableViewDelegate() = default;
    virtual bool tableViewShouldSelectRowAtIndexPath(KVXTableView*, const IndexPath&)
    {
        return false;
    }
    virtual bool tableViewShouldSelectSection(KVXTableView*, qint64) { return false; }
};

// A table whose flat rows are the sections one after another, each its header row first (when it
// has one) and then its rows. It is its own table data source and delegate and asks its own
// protocols by index path.
class KVXTableView : public TableView, private TableViewDataSource, private TableViewDelegate
{
    Q_OBJECT
public:
    explicit KVXTableView(QWidget* parent = nullptr);
    ~KVXTableView() override;

    // Neither is owned; an owner that goes away first sets them to none.
    KVXTableViewDataSource* kvxTableViewDataSource() const { return m_kvxDataSource; }
    void setKvxTableViewDataSource(KVXTableViewDataSource* dataSource);
    KVXTableViewDelegate* kvxTableViewDelegate() const { return m_kvxDelegate; }
    void setKvxTableViewDelegate(KVXTableViewDelegate* delegate);

    int numberOfRowsInTableView(TableView* tableView) override;
    // The section whose header `row` is; meaningful only when `isSection` comes back true.
    qint64 tableViewGetSectionFromRow(int row, bool* isSection);
    // The index path of a row that is no header row; none beyond the last section.
    std::optional<IndexPath> tableViewIndexPathForRow(int row);
    // The index path of the row holding `view`; none for a header row.
    std::optional<IndexPath> indexPathForView(const QWidget* view);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    qint64 sectionCount();
    qint64 rowsOfSection(qint64 section, bool* hasHeader);

    QWidget* tableViewViewForRow(TableView* tableView, int row) override;
    double tableViewHeightOfRow(TableView* tableView, int row) override;
    TableRowView* tableViewRowViewForRow(TableView* tableView, int row) override;
    bool tableViewShouldSelectRow(TableView* tableView, int row) override;

    KVXTableViewDataSource* m_kvxDataSource = nullptr;
    KVXTableViewDelegate* m_kvxDelegate = nullptr;
};
