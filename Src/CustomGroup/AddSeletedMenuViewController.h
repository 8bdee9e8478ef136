/*
 * Declares the widget that fills the create menu. It is both data source and delegate of the table
 * it holds, so the table calls back here for row count, heights and views.
 */
#pragma once

#include "Platform/Widgets/TableView.h"

#include <QtCore/QList>
#include <QtCore/QVariantMap>
#include <QtWidgets/QWidget>

class AddTableView;

// The create menu's content: a one-column table of its two rows.
class AddSeletedMenuViewController : public QWidget,
                                     public TableViewDataSource,
                                     public TableViewDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 26;

    explicit AddSeletedMenuViewController(QWidget* parent = nullptr);

    // Before each showing.
    void viewWillAppear();

    int numberOfRowsInTableView(TableView* tableView) override;
    double tableViewHeightOfRow(TableView* tableView, int row) override;
    QWidget* tableViewViewForRow(TableView* tableView, int row) override;
    TableRowView* tableViewRowViewForRow(TableView* tableView, int row) override;

    // Set in the constructor; the index of an entry is its table row, and its keys are those that
    // AddSeletedCell reads.
    QList<QVariantMap> datas;
    AddTableView* tableView = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
};
