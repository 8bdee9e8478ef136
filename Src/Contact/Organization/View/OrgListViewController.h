#pragma once

#include "Contact/ContactPage.h"
#include "Contact/Organization/View/TreeTableView.h"

#include <QtWidgets/QWidget>
#include <memory>

class OrganizationManagerWindowController;
class QPushButton;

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
    void forgetSelection() override;

    // Opens a new organisation manager, modal over the main window.
    void orgManagerBtn();

    void cellClick(const std::shared_ptr<Node>& node) override;
    QWidget* treeTableView(TreeTableView* tree, qint64 row,
                           const QList<std::shared_ptr<Node>>& rows) override;

    TreeTableView* treeView = nullptr;
    QPushButton* orgManagerButton = nullptr;
    OrganizationManagerWindowController* organizationManagerWindowController() const
    {
        return m_orgManager.get();
    }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<OrganizationManagerWindowController> m_orgManager;
};
