#pragma once

#include "Contact/ContactPage.h"
#include "Contact/Organization/View/TreeTableView.h"

#include <QtWidgets/QWidget>

// The organisation page of the contacts tab: the tree of the user's organisations, whose member
// clicks ask the information pane for the person's card.
class OrgListViewController : public QWidget, public TreeTableCellDelegate, public ContactPage
{
    Q_OBJECT
public:
    explicit OrgListViewController(QWidget* parent = nullptr);
    ~OrgListViewController() override;

    void viewDidLoad();
    // Redraws the tree's rows as they are.
    void reloadData() override;

    void cellClick(const std::shared_ptr<Node>& node) override;
    QWidget* treeTableView(TreeTableView* tree, qint64 row,
                           const QList<std::shared_ptr<Node>>& rows) override;

    TreeTableView* treeView = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
};
