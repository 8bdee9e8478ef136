#pragma once

#include "Platform/Widgets/TableView.h"

#include <QtCore/QList>
#include <QtCore/QVariantMap>
#include <QtWidgets/QWidget>

class AppImageView;
class QLabel;
class QPushButton;

// The little helper's info page: a profile header over a table of title and detail rows.
class NBLittleHelperInfoViewController : public QWidget,
                                         public TableViewDataSource,
                                         public TableViewDelegate
{
    Q_OBJECT
public:
    explicit NBLittleHelperInfoViewController(QWidget* parent = nullptr);
    ~NBLittleHelperInfoViewController() override;

    // Replaces the rows with the four fixed ones and reloads the table.
    void loadData();

    int numberOfRowsInTableView(TableView* tableView) override;
    double tableViewHeightOfRow(TableView* tableView, int row) override;
    QWidget* tableViewViewForRow(TableView* tableView, int row) override;
    bool tableViewShouldSelectRow(TableView*, int) override { return false; }

    const QList<QVariantMap>& items() const { return m_items; }
    AppImageView* backgroundImageView() const { return m_backgroundImageView; }
    AppImageView* userHeadImageView() const { return m_userHeadImageView; }
    QLabel* usernameLabel() const { return m_usernameLabel; }
    AppImageView* usergenderImageView() const { return m_usergenderImageView; }
    QLabel* userageLabel() const { return m_userageLabel; }
    TableView* personalDetailTable() const { return m_personalDetailTable; }
    QPushButton* sendMessageButton() const { return m_sendMessageButton; }

private:
    QList<QVariantMap> m_items;
    AppImageView* m_backgroundImageView = nullptr;
    AppImageView* m_userHeadImageView = nullptr;
    QLabel* m_usernameLabel = nullptr;
    AppImageView* m_usergenderImageView = nullptr;
    QLabel* m_userageLabel = nullptr;
    TableView* m_personalDetailTable = nullptr;
    QPushButton* m_sendMessageButton = nullptr;
};

// The one window that shows the little helper's info page.
class NBLittleHelperInfoWindowController
{
public:
    // Made on the first call; every call shows the window.
    static NBLittleHelperInfoWindowController& sharedInstance();

    QWidget* window() const { return m_window; }
    NBLittleHelperInfoViewController* contentViewController() const { return m_content; }
    // How many windows were ever made: one.
    static int madeCount();

private:
    NBLittleHelperInfoWindowController();

    QWidget* m_window = nullptr;
    NBLittleHelperInfoViewController* m_content = nullptr;
};
