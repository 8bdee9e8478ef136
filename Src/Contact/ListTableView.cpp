/*
 * Keeps a two-level list as one flat array: a section's items stand directly behind its header row
 * while it is open and are taken out while it is closed. Clicks and arrow keys both lead to
 * expandItemOrcollaspeItemWithRow, which reports an item row to the cell delegate and toggles a
 * section row. A toggle changes the section's isSpread flag, the array and the table's rows, and
 * these have to stay in step. Opening the phone-book section also asks the server for relations;
 * the answer replaces the head items and shows them by toggling the section twice.
 */
#include "Contact/ListTableView.h"

#include "Base/Model/AppPhoneUser.h"
#include "Base/Model/ListNode.h"
#include "Base/Tools/ChineseString.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Contact/ContactRequests.h"
#include "Contact/ListHeaderCellView.h"
#include "Contact/MyTableRowView.h"
#include "Platform/DispatchQueue.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>

namespace {

// Gives null for a row of another kind, a null node or a node that is not a section, so callers
// need a single test.
std::shared_ptr<ListNode> sectionOf(const ListRow& row)
{
    const auto* node = std::get_if<std::shared_ptr<ListNode>>(&row);
    return node && *node && (*node)->nodeType == ListNode::Section ? *node : nullptr;
}

// Looks at the kind of row alone: a node that is not a section also counts, and so also ends the
// run of items above it.
bool isListNode(const ListRow& row)
{
    return std::holds_alternative<std::shared_ptr<ListNode>>(row);
}

bool isEmptyPhoneBookRow(const ListRow& row)
{
    return std::holds_alternative<std::shared_ptr<AppPhoneUser>>(row);
}

// The phone-book items in letter-section order, from the store's contacts with a relation.
QList<ListRow> storedPhoneBookItems()
{
    QList<ListRow> items;
    const QList<AppPhoneUserPtr> contacts =
        DBserver::sharedInstance().getPhoneBookUsersWithRelation();
    if (contacts.isEmpty())
        return items;
    // The call needs a list for the titles, but the letter sections are flattened here and the
    // titles dropped.
    QStringList titles;
    for (const QList<ChineseStringPtr>& section :
         ChineseString::getChineseStringArr(contacts, titles))
        for (const ChineseStringPtr& record : section)
            items.append(record);
    return items;
}

} // namespace

// The array exists before the table gets its data source, because the row callbacks dereference
// m_tempData without a null check.
ListTableView::ListTableView(QWidget* parent)
    : TableView(parent), m_tempData(std::make_shared<QList<ListRow>>())
{
    setObjectName(QStringLiteral("ListTableView"));
    TableView::setDataSource(this);
    TableView::setDelegate(this);
    setAllowsEmptySelection(true);
}

ListTableView::~ListTableView()
{
    // The table's data source and delegate are this object, so they are detached before the base
    // destructor runs, when the derived part is already gone.
    TableView::setDataSource(nullptr);
    TableView::setDelegate(nullptr);
}

QString ListTableView::phoneBookSectionName()
{
    return QStringLiteral("手机通讯录");
}

void ListTableView::setDataSourceWithDataArray(const ListRows& rows, const QList<ListRow>& head,
                                               const QList<ListRow>& tail)
{
    m_tempData = rows ? rows : std::make_shared<QList<ListRow>>();
    m_headArray = head;
    m_tailArray = tail;
    // Set before the reload, so that a selection change it causes is not taken for an arrow-key
    // move that acts on a row.
    m_isMouseDown = true;
    m_forLength = tail.count();
    reloadData();
}

void ListTableView::reloadDataWithFriend(const QList<ListRow>& tail, const ListRows& rows)
{
    m_tailArray = tail;
    // A shorter tail does not replace the shown rows. With m_forLength at 5, a tail of 4 leaves
    // the array and the 5 alone, while a tail of 6 takes over `rows` and stores 6.
    if (tail.count() >= m_forLength && rows) {
        m_tempData = rows;
        m_forLength = tail.count();
    }
    reloadData();
    if (rows)
        scrollRowToVisible(int(rows->count()) - 1);
}

// Compares pointers, not names: another node with the same name is not found, and the result is
// then -1.
int ListTableView::rowOfSection(const std::shared_ptr<ListNode>& section) const
{
    for (int i = 0; i < m_tempData->count(); ++i) {
        const auto* node = std::get_if<std::shared_ptr<ListNode>>(&m_tempData->at(i));
        if (node && *node == section)
            return i;
    }
    return -1;
}

void ListTableView::expandItemOrcollaspeItemWithRow(qint64 row)
{
    if (row < 0 || row >= m_tempData->count())
        return;
    // A copy, because the toggle or the delegate's handler may change the array while the row is
    // still in use.
    const ListRow object = m_tempData->at(int(row));
    if (!isListNode(object)) {
        if (m_cellDelegate) {
            m_currentRow = row;
            m_cellDelegate->cellClick(object);
        }
        return;
    }
    const std::shared_ptr<ListNode> section = sectionOf(object);
    if (!section)
        return;
    // Read before the toggle flips it: the server is asked on opening, not on closing.
    const bool wasOpen = section->isSpread;
    handleTableRowExpand(section);
    if (!wasOpen)
        getUpdateDeptSummary(section);
}

void ListTableView::handleTableRowExpand(const std::shared_ptr<ListNode>& section)
{
    const int i = rowOfSection(section);
    if (i < 0)
        return;
    section->isSpread = !section->isSpread;
    // The header flips a flag of its own, so it has to be called once for each change of isSpread
    // or its arrow would show the wrong state.
    if (auto* header = qobject_cast<ListHeaderCellView*>(viewAtRow(i)))
        header->setSpreadWithTreeNodeInfo(section);
    if (!section->isSpread) {
        // The array shrinks first, then the table is told. For a section at row 2 with end 6, rows
        // 3 to 5 go: start 3, count 6 - 2 - 1 = 3.
        const qint64 end = removeAllNodesAtParentNode(section);
        if (end > i + 1)
            removeRowsAtIndexes(IndexSet::range(i + 1, int(end) - i - 1),
                                TableViewAnimation::SlideUp);
        return;
    }
    if (section->name == phoneBookSectionName()) {
        // The count shows the contacts only: the empty-phone-book row is not one.
        quint64 contacts = 0;
        for (const ListRow& item : m_headArray)
            contacts += std::holds_alternative<ChineseStringPtr>(item) ? 1 : 0;
        section->orderNum = contacts;
        reloadDataForRowIndexes(IndexSet{i});
    }
    // A section whose name matches neither tag, or whose items are empty, stays marked open with
    // no rows beneath it.
    const QList<ListRow>* items = nullptr;
    if (section->name == m_headTagName)
        items = &m_headArray;
    else if (section->name == m_tailTageName)
        items = &m_tailArray;
    if (!items || items->isEmpty())
        return;
    // Items keep their order: for a section at row 0, three items land at rows 1, 2 and 3. The
    // table hears of them after the array holds them.
    for (int k = 0; k < items->count(); ++k)
        m_tempData->insert(i + 1 + k, items->at(k));
    insertRowsAtIndexes(IndexSet::range(i + 1, int(items->count())), TableViewAnimation::SlideUp);
}

// Returns the index just past the removed rows as it was before the removal, or -1 for an unknown
// section. Neither isSpread nor the table is touched; that is left to the caller.
qint64 ListTableView::removeAllNodesAtParentNode(const std::shared_ptr<ListNode>& section)
{
    const int i = rowOfSection(section);
    if (i < 0)
        return -1;
    int end = i + 1;
    while (end < m_tempData->count() && !isListNode(m_tempData->at(end)))
        ++end;
    m_tempData->erase(m_tempData->begin() + i + 1, m_tempData->begin() + end);
    return end;
}

void ListTableView::getUpdateDeptSummary(const std::shared_ptr<ListNode>& section)
{
    if (!section || section->name != phoneBookSectionName())
        return;
    // The list may be destroyed before the answer arrives, so the callbacks hold a guarded pointer
    // and test it again on the main queue.
    QPointer<ListTableView> self(this);
    ContactRequests::shared().getPhoneBookRelation([self, section](bool rows) {
        if (!self || !rows)
            return;
        // The store is read off the main thread; the rebuilt items land only in the list that
        // still shows this section.
        DispatchQueue::global().async([self, section] {
            QList<ListRow> items = storedPhoneBookItems();
            DispatchQueue::main().async([self, section, items = std::move(items)] {
                if (!self)
                    return;
                // Stored even when the section is no longer in the list, so a later opening uses
                // the new items.
                self->m_headArray = items;
                if (self->rowOfSection(section) < 0)
                    return;
                // Two toggles end in the state they began with. An open section drops its old rows
                // and inserts the new ones; a closed one opens and closes again. Calling this
                // method directly sends no further server request.
                self->handleTableRowExpand(section);
                self->handleTableRowExpand(section);
            });
        });
    });
}

void ListTableView::paraData()
{
    m_headArray = storedPhoneBookItems();
}

void ListTableView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        TableView::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    // The click is handled right here, so the selection change below must not act on the same row
    // a second time.
    m_isMouseDown = true;
    const int row = rowAtPoint(event->position().toPoint());
    event->accept();
    if (row < 0)
        return;
    expandItemOrcollaspeItemWithRow(row);
    // The row is checked again because handling the click may have left fewer rows.
    if (row < numberOfRows())
        selectRowIndexes(IndexSet{row}, false);
}

void ListTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click is two clicks, as the list handles them.
    mousePressEvent(event);
}

void ListTableView::contextMenuEvent(QContextMenuEvent* event)
{
    rightMouseDown(event->pos(), event->globalPos());
    event->accept();
}

// The delegate hears of a new row before the menu opens, so it can still set the menu for that
// row. A null globalPoint, which is (0, 0), reports the row without opening a menu.
void ListTableView::rightMouseDown(const QPoint& viewportPoint, const QPoint& globalPoint)
{
    const int row = rowAtPoint(viewportPoint);
    if (row != m_rightRow) {
        m_rightRow = row;
        if (m_cellDelegate)
            m_cellDelegate->didRightMouseRow(row);
    }
    if (m_menu && !m_menu->isEmpty() && !globalPoint.isNull())
        m_menu->popup(globalPoint);
}

void ListTableView::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Plain Return and Enter are swallowed; with Shift they go on to the table.
        if (!(event->modifiers() & Qt::ShiftModifier))
            event->accept();
        else
            TableView::keyPressEvent(event);
        return;
    }
    // Cleared before the table moves the selection, so that tableViewSelectionDidChange acts on
    // the row reached.
    if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Right)
        m_isMouseDown = false;
    TableView::keyPressEvent(event);
}

int ListTableView::numberOfRowsInTableView(TableView*)
{
    return int(m_tempData->count());
}

QWidget* ListTableView::tableViewViewForRow(TableView*, int row)
{
    return m_cellDelegate ? m_cellDelegate->treeTableView(this, row, m_tempData) : nullptr;
}

double ListTableView::tableViewHeightOfRow(TableView*, int row)
{
    if (row >= 0 && row < m_tempData->count() && isEmptyPhoneBookRow(m_tempData->at(row)))
        return kEmptyPhoneBookHeight;
    return kRowHeight;
}

TableRowView* ListTableView::tableViewRowViewForRow(TableView*, int row)
{
    auto* rowView = new MyTableRowView;
    // Selecting a section or the empty-phone-book row shows no fill, as its selection colour is
    // transparent.
    if (row >= 0 && row < m_tempData->count() &&
        (isListNode(m_tempData->at(row)) || isEmptyPhoneBookRow(m_tempData->at(row))))
        rowView->setBackColor(Qt::transparent);
    return rowView;
}

void ListTableView::tableViewSelectionDidChange(TableView*)
{
    // With nothing selected, a negative row is turned away by the range check of the called
    // method.
    if (!m_isMouseDown)
        expandItemOrcollaspeItemWithRow(selectedRow());
}
