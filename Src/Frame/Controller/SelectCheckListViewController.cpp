/*
 * Lists users as rows of one flat table and passes picks to an owner that subclasses reach through
 * hooks. Setting the data stores three lists, lets the subclass build its rows, then reloads the
 * table, which asks back for a cell per row. Check marks are worked out from the stored lists at
 * that moment, and a pick or uncheck is only reported, leaving those lists unchanged.
 */
#include "Frame/Controller/SelectCheckListViewController.h"

#include "Base/Model/AppUser.h"
#include "Frame/Controller/SelectFriendViewController.h"

SelectCheckListViewController::SelectCheckListViewController(const QString& objectName,
                                                             const QString& tableName,
                                                             bool selectsRows, QWidget* parent)
    : QWidget(parent), m_selectsRows(selectsRows)
{
    setObjectName(objectName);
    m_table = new TableView(this);
    m_table->setObjectName(tableName);
    m_table->setRowHeight(kRowHeight);
    m_table->setDataSource(this);
    m_table->setDelegate(this);
    m_table->setFrameShape(QFrame::NoFrame);
}

SelectCheckListViewController::~SelectCheckListViewController()
{
    // The table is a child widget, deleted only after this part of the object is gone, so it must
    // stop calling back here first.
    m_table->setDataSource(nullptr);
    m_table->setDelegate(nullptr);
}

void SelectCheckListViewController::resizeEvent(QResizeEvent*)
{
    m_table->setGeometry(rect());
}

void SelectCheckListViewController::initDataWithListUsers(
    const QList<std::shared_ptr<AppUser>>& listUsers,
    const QList<std::shared_ptr<AppUser>>& selectedUsers,
    const QList<std::shared_ptr<AppUser>>& foreSelectedUsers)
{
    ListContacts = listUsers;
    SelectedUsers = selectedUsers;
    ForeSelectedUsers = foreSelectedUsers;
    // Must run before the reload, since `rows()` may return a list that is built here.
    parseData();
    reloadData();
}

void SelectCheckListViewController::reloadData()
{
    m_table->reloadData();
}

QWidget* SelectCheckListViewController::tableViewViewForRow(TableView* table, int row)
{
    auto* cell = SelectContactCell::reuse(table, QStringLiteral("SelectContactList"), this,
                                          QRect(0, 0, width(), 60), this);
    const std::shared_ptr<AppUser> user = rows().value(row);
    if (!user)
        return cell;
    user->isSelected = containsUser(SelectedUsers, *user);
    user->isSelectAble = true;
    // Overrides the plain state above: a fore-selected user shows checked even when absent from
    // `SelectedUsers`.
    if (containsUser(ForeSelectedUsers, *user)) {
        user->isSelected = true;
        user->isSelectAble = !locksForeSelected();
    }
    cell->setTag(row);
    cell->showUserData(user, false);
    return cell;
}

bool SelectCheckListViewController::didSelectUser(const std::shared_ptr<AppUser>& user)
{
    // The owner is tested first because `ownerCanSelect()` may go straight through the owner's
    // pointer.
    if (hasOwner() && !PickingContract::allowPick(ownerCanSelect(), this))
        return false;
    if (hasOwner())
        tellOwnerPicked(user);
    return true;
}

void SelectCheckListViewController::cancelSelectUser(const std::shared_ptr<AppUser>& user)
{
    if (hasOwner())
        tellOwnerCancelled(user);
}
