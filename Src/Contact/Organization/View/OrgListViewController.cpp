#include "Contact/Organization/View/OrgListViewController.h"

#include "Base/Model/AppUser.h"
#include "Base/Model/Node.h"
#include "Contact/Organization/View/Cell/OrganizationCell.h"
#include "Platform/NotificationCenter.h"

OrgListViewController::OrgListViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("OrgListID"));
    treeView = new TreeTableView(this);
    viewDidLoad();
}

OrgListViewController::~OrgListViewController()
{
    treeView->setTreeTableCellDelegate(nullptr);
}

void OrgListViewController::viewDidLoad()
{
    treeView->setTreeTableCellDelegate(this);
    treeView->setTreeDataIsContainMe(true);
    treeView->reloadData();
}

void OrgListViewController::reloadData()
{
    treeView->reloadData();
}

void OrgListViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    treeView->setGeometry(rect());
}

void OrgListViewController::cellClick(const std::shared_ptr<Node>& node)
{
    if (!node || node->nodeType != Node::Member)
        return;
    NotificationCenter::defaultCenter().post(
        QStringLiteral("didOrgMember"), QVariant(),
        {{QStringLiteral("user"), QVariant::fromValue(node->nodeUser)}});
}

QWidget* OrgListViewController::treeTableView(TreeTableView* tree, qint64 row,
                                              const QList<std::shared_ptr<Node>>& rows)
{
    if (row < 0 || row >= rows.size())
        return nullptr;
    // Made cells are asked for again under the same identifier, so that scrolling reuses them.
    auto* cell = qobject_cast<OrganizationCell*>(
        tree->makeViewWithIdentifier(QStringLiteral("Orgnizattioncell"), this));
    if (!cell) {
        cell = new OrganizationCell(QRect(0, 0, width(), 60));
        TableView::setIdentifier(cell, QStringLiteral("Orgnizattioncell"));
    }
    cell->setTag(int(row));
    cell->showUserData(rows.at(row));
    return cell;
}
