#pragma once

#include "Base/Views/BranchList.h"
#include "Base/Views/BranchListDataSource.h"
#include "Base/Views/BranchListDelegate.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <memory>

class AppUser;
class NotificationObservers;
class RADataObject;

// What the organisation check-box tree reports to its owner.
class organizationTableDelegate
{
public:
    virtual ~organizationTableDelegate() = default;
    virtual void didClickOrgnizationUser(const std::shared_ptr<AppUser>&) {}
    virtual void didClickAddContacts(const std::shared_ptr<AppUser>&, int) {}
    virtual void didClickRemoveContacts(const std::shared_ptr<AppUser>&, int) {}
};

// The organisations with their departments and members, a check mark on every member row. In
// picking mode a click on a member checks or unchecks him in every department of his
// organisation, recomputes the departments' marks (a department is checked when everything in it
// is) and tells the delegate; members are picked from one organisation at a time. People are
// told apart by profile id, organisations by id.
class OrganizationTable : public BranchList,
                          private BranchListDataSource,
                          private BranchListDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 34;

    explicit OrganizationTable(QWidget* parent = nullptr);
    ~OrganizationTable() override;

    // Builds the items from the directory cache's organisation tree (rebuilding it first when
    // it is not there).
    void setTreeData();
    void reloadDataSource();
    void reformData();
    // Checks or unchecks every row of a member (by profile id) in the current organisation.
    void setUSerChecked(bool checked, const QString& profileId);
    void cancelCheckImage(const std::shared_ptr<AppUser>& user);
    void cancelHidden();
    void refleshStatusRow(const QString& jid);
    // Recomputes the marks under an item with the given state.
    void checkSelectIcon(const std::shared_ptr<RADataObject>& item, bool isCheck);

    bool isSetGroup = false;
    // Not owned; an owner that goes away first sets none.
    organizationTableDelegate* tableDelegate = nullptr;

    const QList<std::shared_ptr<RADataObject>>& data() const { return m_data; }
    const QList<std::shared_ptr<RADataObject>>& closeData() const { return m_closeData; }
    std::shared_ptr<RADataObject> treeRoot() const { return m_treeRoot; }
    bool isChange() const { return m_isChange; }
    QString preOrgId() const { return m_preOrgId; }
    // The organisation id of an item of the tree; empty for one it does not hold.
    QString orgIdOf(const std::shared_ptr<RADataObject>& item) const;
    // Whether a member row shows its check mark now.
    bool showsCheckMark(const std::shared_ptr<RADataObject>& item) const;
    // Picks or unpicks the member item, as a click on its row does in picking mode.
    void pickItem(const std::shared_ptr<RADataObject>& item);

protected:
    void handleClick(int row, const QPoint& viewportPoint, Qt::KeyboardModifiers mods) override;

private:
    void takeTree();
    void lockOtherOrganisations(const QString& orgId);
    void reloadWithChildren(const std::shared_ptr<RADataObject>& item);
    void recomputeMarks(const std::shared_ptr<RADataObject>& item, bool isCheck);
    bool isLocked(const std::shared_ptr<RADataObject>& item) const;
    QList<std::shared_ptr<RADataObject>>
    childrenOf(const std::shared_ptr<RADataObject>& item) const;
    void forEachItem(const std::shared_ptr<RADataObject>& from,
                     const std::function<void(const std::shared_ptr<RADataObject>&)>& visit) const;

    int sourceListNumberOfChildrenOfItem(BranchList*, const OutlineItem& item) override;
    OutlineItem sourceListChildOfItem(BranchList*, int index, const OutlineItem& item) override;
    bool sourceListIsItemExpandable(BranchList*, const OutlineItem& item) override;
    bool respondsToViewForItem() const override { return true; }
    QWidget* sourceListViewForItem(BranchList*, const OutlineItem& item) override;
    TableRowView* sourceListRowViewForItem(BranchList*, const OutlineItem&) override;
    double sourceListHeightOfRowByItem(BranchList*, const OutlineItem&) override
    {
        return kRowHeight;
    }
    void sourceListSelectionDidChange(const Notification&) override;

    std::unique_ptr<NotificationObservers> m_observers;
    QList<std::shared_ptr<RADataObject>> m_data;
    QList<std::shared_ptr<RADataObject>> m_closeData;
    std::shared_ptr<RADataObject> m_treeRoot;
    std::shared_ptr<RADataObject> m_closeTree;
    QString m_preOrgId;
    bool m_isChange = false;
    QHash<const RADataObject*, QString> m_orgOf;
    QHash<QString, QString> m_orgNames;
};
