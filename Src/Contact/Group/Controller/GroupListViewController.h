#pragma once

#include "Contact/ContactPage.h"
#include "Contact/ListTableView.h"
#include "Platform/Signal.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <memory>
#include <vector>

class AppGroup;
class NotificationObservers;
class groupTableDelegate;

// The groups page of the contacts tab: the open section "群组" (department groups, then custom
// groups) and the open section "讨论组" (discussion groups). A click hands the stored group to the
// delegate; the group clicked stays selected across rebuilds, found again by its JID.
class GroupListViewController : public QWidget, public ListTableCellDelegate, public ContactPage
{
    Q_OBJECT
public:
    static const QString kGroupsSection;
    static const QString kDiscussSection;

    explicit GroupListViewController(QWidget* parent = nullptr);
    ~GroupListViewController() override;

    // Not owned; `lifetime`, when given, clears it once that object goes.
    void setDelegate(groupTableDelegate* delegate, QObject* lifetime = nullptr);

    // Rebuilds the rows from the directory cache and selects the group clicked last again.
    void initData();
    void reloadData() override { initData(); }
    void forgetSelection() override;
    // "ReloadGroupTable".
    void refreshTable();

    void cellClick(const ListRow& row) override;
    QWidget* treeTableView(ListTableView* list, qint64 row, const ListRows& rows) override;

    ListTableView* groupTable = nullptr;
    QList<ListRow> listGroups;
    QList<ListRow> listTalkGroups;
    ListRows data;
    // The row, among the visible ones, of the group clicked last; 0 for none.
    quint64 selectedRow = 0;
    QString selectedGroupJid() const { return m_selectedJid; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void restoreSelection();

    std::unique_ptr<NotificationObservers> m_observers;
    std::vector<Disposable> m_subscriptions;
    groupTableDelegate* m_delegate = nullptr;
    QPointer<QObject> m_delegateLife;
    bool m_delegateGuarded = false;
    QString m_selectedJid;
};
