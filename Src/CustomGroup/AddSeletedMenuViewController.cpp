/*
 * Supplies the create menu's table with its rows, row backgrounds and cells. The texts and
 * pictures come from datas, while what a click does is decided in AddTableView by row number.
 */
#include "CustomGroup/AddSeletedMenuViewController.h"

#include "Contact/MyTableRowView.h"
#include "CustomGroup/AddSeletedCell.h"
#include "CustomGroup/AddTableView.h"

namespace {

const QString kAddCellIdentifier = QStringLiteral("AddSeletedCell");

} // namespace

AddSeletedMenuViewController::AddSeletedMenuViewController(QWidget* parent) : QWidget(parent)
{
    // The order matters: AddTableView opens the discussion group for row 0 and the custom group
    // for row 1, so a row moved here must move there too.
    datas = {{{QStringLiteral("name"), QStringLiteral("创建讨论组")},
              {QStringLiteral("image"), QStringLiteral("讨论组")}},
             {{QStringLiteral("name"), QStringLiteral("创建自建群")},
              {QStringLiteral("image"), QStringLiteral("群")}}};
    tableView = new AddTableView(this);
    tableView->setRowHeight(kRowHeight);
    tableView->setDataSource(this);
    tableView->setDelegate(this);
    tableView->reloadData();
}

void AddSeletedMenuViewController::viewWillAppear()
{
    tableView->reloadData();
}

void AddSeletedMenuViewController::resizeEvent(QResizeEvent*)
{
    tableView->setGeometry(rect());
}

int AddSeletedMenuViewController::numberOfRowsInTableView(TableView*)
{
    return int(datas.size());
}

double AddSeletedMenuViewController::tableViewHeightOfRow(TableView*, int)
{
    return kRowHeight;
}

TableRowView* AddSeletedMenuViewController::tableViewRowViewForRow(TableView*, int)
{
    auto* row = new MyTableRowView;
    row->setBackColor(QColor(226, 243, 240));
    // The table does the hovering and the clicks.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    return row;
}

QWidget* AddSeletedMenuViewController::tableViewViewForRow(TableView* table, int row)
{
    if (row < 0 || row >= datas.size())
        return nullptr;
    // Asks the table for a cell under this identifier first; a new one is made and tagged only
    // when none comes back.
    auto* cell =
        qobject_cast<AddSeletedCell*>(table->makeViewWithIdentifier(kAddCellIdentifier, this));
    if (!cell) {
        cell = new AddSeletedCell;
        TableView::setIdentifier(cell, kAddCellIdentifier);
    }
    // Set on each call, since a reused cell still carries the values of its former row.
    cell->cellTag = row;
    cell->showCellDatas(datas.at(row));
    return cell;
}
