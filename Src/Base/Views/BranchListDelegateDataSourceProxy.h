#pragma once

#include "Platform/Widgets/OutlineView.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>

class BranchList;
class BranchListDataSource;
class BranchListDelegate;

// Stands between a `BranchList`'s outline machinery and its client: the questions the list
// answers itself (group rows, selection, collapsing) go to the list, the rest go to the client
// under the list's own names without a column, and selection and expansion become the list's
// notifications, for which the client delegate is registered.
class BranchListDelegateDataSourceProxy : public OutlineViewDataSource, public OutlineViewDelegate
{
public:
    explicit BranchListDelegateDataSourceProxy(BranchList* sourceList);
    ~BranchListDelegateDataSourceProxy() override;

    // The notification names of a list, in declaration order.
    static const QStringList& notificationNames();

    BranchList* sourceList() const { return m_sourceList; }
    // Neither is owned.
    BranchListDelegate* delegate() const { return m_delegate; }
    // Unregisters the previous delegate from the list's notifications and registers this one.
    void setDelegate(BranchListDelegate* delegate);
    BranchListDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(BranchListDataSource* dataSource) { m_dataSource = dataSource; }

    int outlineViewNumberOfChildrenOfItem(OutlineView*, const OutlineItem& item) override;
    OutlineItem outlineViewChildOfItem(OutlineView*, int index, const OutlineItem& item) override;
    bool outlineViewIsItemExpandable(OutlineView*, const OutlineItem& item) override;

    QWidget* outlineViewViewForItem(OutlineView*, const OutlineItem& item) override;
    double outlineViewHeightOfRowByItem(OutlineView*, const OutlineItem& item) override;
    TableRowView* outlineViewRowViewForItem(OutlineView*, const OutlineItem& item) override;
    bool outlineViewIsGroupItem(OutlineView*, const OutlineItem& item) override;
    bool outlineViewShouldSelectItem(OutlineView*, const OutlineItem& item) override;
    bool outlineViewShouldExpandItem(OutlineView*, const OutlineItem& item) override;
    bool outlineViewShouldCollapseItem(OutlineView*, const OutlineItem& item) override;
    void outlineViewSelectionDidChange(OutlineView*) override;
    void outlineViewItemWillExpand(OutlineView*, const OutlineItem& item) override;
    void outlineViewItemDidExpand(OutlineView*, const OutlineItem& item) override;
    void outlineViewItemWillCollapse(OutlineView*, const OutlineItem& item) override;
    void outlineViewItemDidCollapse(OutlineView*, const OutlineItem& item) override;
    void outlineViewDidAddRowViewForRow(OutlineView*, TableRowView* rowView, int row) override;
    void outlineViewDidRemoveRowViewForRow(OutlineView*, TableRowView* rowView, int row) override;

private:
    void unregisterDelegate();
    void post(const QString& name, const OutlineItem& item);

    QPointer<BranchList> m_sourceList;
    BranchListDelegate* m_delegate = nullptr;
    BranchListDataSource* m_dataSource = nullptr;
    QList<quint64> m_observers;
};
