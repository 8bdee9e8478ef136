#pragma once

#include "AtTableDelegate.h"

#include "Platform/Widgets/TableView.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>

class AppUser;
class ChineseString;
class GroupAtTabelView;
using AppUserPtr = std::shared_ptr<AppUser>;

// The mention picker shown below the "@" in a group's message input: the group's members
// without the signed-in user, ordered by the initials of their nicknames, and always last the
// everybody row "全体成员" with the number of mentions of everybody the group still allows.
// One picker serves every group input in turn.
class AtViewController : public QWidget,
                         public AtTableDelegate,
                         public TableViewDataSource,
                         public TableViewDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 20;
    static constexpr int kColumnWidth = 105;
    static constexpr char kCellIdentifier[] = "AtTableCellViewID";
    static constexpr char kEverybodyJid[] = "all@q";
    static constexpr char kEverybodyName[] = "全体成员";
    static constexpr char kClickNotification[] = "Notification_ClickGroupAtTableViewCell";

    // Answers how many mentions of everybody the group already used; `ok` false for a failed
    // request. Delivered on the main thread.
    using CountHandler = std::function<void(bool ok, qint64 usedCount)>;
    using CountSource = std::function<void(const QString& groupJid, CountHandler handler)>;

    // Made on first use; lives as long as the process.
    static AtViewController& shareInsdtance();

    // Where the remaining-count requests go; none counts every request as failed.
    void setCountSource(CountSource source) { m_countSource = std::move(source); }

    // Loads the group's members from the store, fills the rows, asks for the remaining count
    // and reloads the table; returns the number of rows.
    qint64 setAtListArrayWithJid(const QString& groupJid);
    // Shows these members (a subset the input chose) in the same order, everybody last.
    void refreshAtTableViewArray(const QList<AppUserPtr>& members);

    GroupAtTabelView* atTable() const { return m_atTable; }
    const QList<AppUserPtr>& atArray() const { return m_atArray; }
    const QList<AppUserPtr>& dataArray() const { return m_dataArray; }
    const QList<AppUserPtr>& listContacts() const { return m_listContacts; }
    qint64 remainCount() const { return m_remainCount; }
    bool isCanAtAll() const { return m_isCanAtAll; }
    QString loadedGroupJid() const { return m_loadedJid; }
    // The member of a row, none outside the rows.
    AppUserPtr memberAtRow(qint64 row) const;
    bool isEverybodyRow(qint64 row) const;
    // The popover's content size.
    static QSize viewSize() { return QSize(150, 160); }

    void clickAtTableViewCell(qint64 row) override;

    int numberOfRowsInTableView(TableView* tableView) override;
    QWidget* tableViewViewForRow(TableView* tableView, int row) override;
    double tableViewHeightOfRow(TableView* tableView, int row) override;
    bool tableViewShouldSelectRow(TableView* tableView, int row) override;
    void tableViewDidAddRowViewForRow(TableView* tableView, TableRowView* rowView,
                                      int row) override;

private:
    AtViewController();

    void getRemainCount(const QString& groupJid);
    void dataSequenceArray(const QList<AppUserPtr>& members);
    void applyUsedCount(qint64 usedCount);
    void selectFirstRow();

    GroupAtTabelView* m_atTable = nullptr;
    QList<AppUserPtr> m_atArray;
    QList<AppUserPtr> m_dataArray;
    QList<AppUserPtr> m_listContacts;
    QList<QList<std::shared_ptr<ChineseString>>> m_abcSort;
    QStringList m_sectionHeadsKeys;
    qint64 m_remainCount = 0;
    bool m_isCanAtAll = false;
    QString m_loadedJid;
    quint64 m_loadGeneration = 0;
    CountSource m_countSource;
};
