/*
 * Maps the flat rows of a plain table to sections with optional header rows and back. The base
 * table asks by flat row; the overrides first test whether the row is a header, then turn it into
 * an index path and pass the question to the sectioned data source or delegate. No mapping is
 * stored: each lookup walks the sections and asks the data source for their sizes again, so its
 * answers have to stay consistent while the table is being filled.
 */
#include "Search/KVXTableView.h"

#include "Platform/Log.h"
#include "Platform/Widgets/TableRowView.h"

#include <QtGui/QMouseEvent>

namespace {

const QColor kSelectionColor(252, 230, 148);

} // namespace

// Defined here and not in the class, because KVXTableView is only forward-declared at that point
// of the header.
double KVXTableViewDataSource::tableViewHeightForRowAtIndexPath(KVXTableView* tableView,
                                                                const IndexPath&)
{
    return tableView->rowHeight();
}

double KVXTableViewDataSource::tableViewHeightForHeaderViewForSection(KVXTableView* tableView,
                                                                      qint64)
{
    return tableView->rowHeight();
}

KVXTableView::KVXTableView(QWidget* parent) : TableView(parent)
{
    TableView::setDataSource(this);
    TableView::setDelegate(this);
}

// The data source and delegate parts of this object are destroyed before the TableView part, so
// the base must not keep pointers to them.
KVXTableView::~KVXTableView()
{
    TableView::setDataSource(nullptr);
    TableView::setDelegate(nullptr);
}

void KVXTableView::setKvxTableViewDataSource(KVXTableViewDataSource* dataSource)
{
    m_kvxDataSource = dataSource;
}

void KVXTableView::setKvxTableViewDelegate(KVXTableViewDelegate* delegate)
{
    m_kvxDelegate = delegate;
}

// Gives 0 without a data source, which keeps the loops over sections from reaching
// rowsOfSection(), where the pointer is used unchecked.
qint64 KVXTableView::sectionCount()
{
    return m_kvxDataSource ? m_kvxDataSource->numberOfSectionsInTableView(this) : 0;
}

// Counts the flat rows of a section, header included: 3 rows and a header give 4. A negative
// answer of the data source counts as no rows.
qint64 KVXTableView::rowsOfSection(qint64 section, bool* hasHeader)
{
    *hasHeader = m_kvxDataSource->tableViewHasHeaderViewForSection(this, section);
    const qint64 rows =
        std::max<qint64>(m_kvxDataSource->tableViewNumberOfRowsInSection(this, section), 0);
    return rows + (*hasHeader ? 1 : 0);
}

int KVXTableView::numberOfRowsInTableView(TableView*)
{
    const qint64 sections = sectionCount();
    qint64 count = 0;
    for (qint64 s = 0; s < sections; ++s) {
        bool header = false;
        count += rowsOfSection(s, &header);
    }
    // The sum is made in 64 bits and limited here, so a huge table cannot turn into a negative
    // count.
    return int(std::min<qint64>(count, INT_MAX));
}

// Takes the size of each section off the row until it reaches 0 at a section with a header. With
// headers over 2 and 3 rows, row 3 less the 3 flat rows of section 0 leaves 0, the header of
// section 1. For an ordinary row the remainder turns negative, no header matches and the result is
// 0 with isSection false.
qint64 KVXTableView::tableViewGetSectionFromRow(int row, bool* isSection)
{
    *isSection = false;
    const qint64 sections = sectionCount();
    // In a single section only row 0 can be a header, so the data source need not be asked.
    if (row != 0 && sections == 1)
        return 0;
    qint64 r = row;
    for (qint64 s = 0; s < sections; ++s) {
        bool header = false;
        const qint64 count = rowsOfSection(s, &header);
        if (r == 0 && header) {
            *isSection = true;
            return s;
        }
        r -= count;
    }
    return 0;
}

// Walks the same way but stops in the section that holds the row. With headers over 2 and 3 rows,
// row 5 leaves 2 in section 1, and taking off the header gives section 1, row 1.
std::optional<IndexPath> KVXTableView::tableViewIndexPathForRow(int row)
{
    const qint64 sections = sectionCount();
    qint64 r = row;
    if (r < 0)
        return std::nullopt;
    for (qint64 s = 0; s < sections; ++s) {
        bool header = false;
        const qint64 count = rowsOfSection(s, &header);
        if (r < count) {
            if (header && r == 0)
                return std::nullopt;
            return IndexPath{s, header ? r - 1 : r};
        }
        r -= count;
    }
    return std::nullopt;
}

std::optional<IndexPath> KVXTableView::indexPathForView(const QWidget* view)
{
    const int row = std::max(rowForView(view), 0);
    bool isSection = false;
    tableViewGetSectionFromRow(row, &isSection);
    if (isSection)
        return std::nullopt;
    return tableViewIndexPathForRow(row);
}

// A header row has no index path, so it is tested first. A row beyond the last section has none
// either and gets no view.
QWidget* KVXTableView::tableViewViewForRow(TableView*, int row)
{
    if (!m_kvxDataSource)
        return nullptr;
    bool isSection = false;
    const qint64 section = tableViewGetSectionFromRow(row, &isSection);
    if (isSection)
        return m_kvxDataSource->tableViewViewForHeaderInSection(this, section);
    const std::optional<IndexPath> path = tableViewIndexPathForRow(row);
    return path ? m_kvxDataSource->tableViewViewForIndexPath(this, *path) : nullptr;
}

// Follows the same steps as the view lookup, with the table's own row height wherever there is
// nobody to ask or no path.
double KVXTableView::tableViewHeightOfRow(TableView*, int row)
{
    if (!m_kvxDataSource)
        return rowHeight();
    bool isSection = false;
    const qint64 section = tableViewGetSectionFromRow(row, &isSection);
    if (isSection)
        return m_kvxDataSource->tableViewHeightForHeaderViewForSection(this, section);
    const std::optional<IndexPath> path = tableViewIndexPathForRow(row);
    return path ? m_kvxDataSource->tableViewHeightForRowAtIndexPath(this, *path) : rowHeight();
}

TableRowView* KVXTableView::tableViewRowViewForRow(TableView*, int)
{
    auto* rowView = new TableRowView;
    rowView->setSelectionColor(kSelectionColor);
    return rowView;
}

// Refuses unless the delegate agrees: no delegate and a row without an index path both mean no
// selection.
bool KVXTableView::tableViewShouldSelectRow(TableView*, int row)
{
    if (!m_kvxDelegate)
        return false;
    bool isSection = false;
    const qint64 section = tableViewGetSectionFromRow(row, &isSection);
    if (isSection)
        return m_kvxDelegate->tableViewShouldSelectSection(this, section);
    const std::optional<IndexPath> path = tableViewIndexPathForRow(row);
    return path && m_kvxDelegate->tableViewShouldSelectRowAtIndexPath(this, *path);
}

void KVXTableView::mousePressEvent(QMouseEvent* event)
{
    TableView::mousePressEvent(event);
    TLOG_INFO(QStringLiteral("clickCount = 1"));
}

void KVXTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    TableView::mouseDoubleClickEvent(event);
    TLOG_INFO(QStringLiteral("clickCount = 2"));
}
