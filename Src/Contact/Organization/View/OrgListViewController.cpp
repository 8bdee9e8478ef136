/*
 * Places the organisation tree above a bar with the manager button and serves as the tree's cell
 * delegate. The tree asks treeTableView for the widget of each row and reports clicks to
 * cellClick, which posts a member's user as a notification, so this page needs no link to whoever
 * displays the person. The button opens a separate manager window.
 */
#include "Contact/Organization/View/OrgListViewController.h"

#include "Base/Model/AppUser.h"
#include "Base/Model/Node.h"
#include "Contact/Organization/View/Cell/OrganizationCell.h"
#include "OrgManager/Controller/OrganizationManagerWindowController.h"
#include "Platform/NotificationCenter.h"

#include <QtWidgets/QPushButton>

namespace {

constexpr int kManagerBarHeight = 40;

} // namespace

OrgListViewController::OrgListViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("OrgListID"));
    treeView = new TreeTableView(this);
    orgManagerButton = new QPushButton(QStringLiteral("组织管理"), this);
    orgManagerButton->setObjectName(QStringLiteral("orgManagerBtn"));
    orgManagerButton->setCursor(Qt::PointingHandCursor);
    orgManagerButton->setStyleSheet(
        QStringLiteral("QPushButton { color: rgb(0, 150, 125); border: 1px solid rgb(0, 212, 179);"
                       " border-radius: 3px; background: white; }"
                       "QPushButton:hover { background: rgb(230, 250, 246); }"));
    connect(orgManagerButton, &QPushButton::clicked, this, [this] { orgManagerBtn(); });
    viewDidLoad();
}

OrgListViewController::~OrgListViewController()
{
    // The tree is a child widget and is destroyed by the QWidget base, after this class's own part
    // is gone. Detaching first keeps it from calling a delegate that no longer exists.
    treeView->setTreeTableCellDelegate(nullptr);
}

void OrgListViewController::viewDidLoad()
{
    // The delegate is set before the reload, so that the rows asked for during it can be made.
    treeView->setTreeTableCellDelegate(this);
    treeView->setTreeDataIsContainMe(true);
    treeView->reloadData();
}

void OrgListViewController::reloadData()
{
    treeView->reloadData();
}

void OrgListViewController::forgetSelection()
{
    treeView->deselectAll();
}

void OrgListViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // In a page 600 high the tree gets 560 and the button sits at 566 with a height of 28. The
    // qMax calls keep sizes from going negative in a very small page.
    treeView->setGeometry(0, 0, width(), qMax(0, height() - kManagerBarHeight));
    orgManagerButton->setGeometry(10, height() - kManagerBarHeight + 6, qMax(0, width() - 20),
                                  kManagerBarHeight - 12);
}

void OrgListViewController::orgManagerBtn()
{
    // Each click makes a new controller, and the assignment destroys the one before. It stays held
    // after runModal returns, so the accessor still gives it until the next click.
    m_orgManager = std::make_unique<OrganizationManagerWindowController>();
    m_orgManager->runModal(this);
}

void OrgListViewController::cellClick(const std::shared_ptr<Node>& node)
{
    // Clicks on departments end here; just members are announced.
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
    // The tag must be set before showUserData, which passes it on to the avatar and its image
    // load.
    cell->setTag(int(row));
    cell->showUserData(rows.at(row));
    return cell;
}
