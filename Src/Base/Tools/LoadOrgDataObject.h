#pragma once

#include "Base/Tools/RADataObject.h"

#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <functional>
#include <memory>

class AppDepartment;
class AppUser;

// Builds, per organisation, the tree of its departments with their members, off the main thread.
class LoadOrgDataObject
{
public:
    using MemberLoader =
        std::function<QList<std::shared_ptr<AppUser>>(const QString& departmentId)>;
    using StatusText = std::function<QString(const QString& jid)>;

    // Members from the store; without a presence source a member's status text is left as it is.
    LoadOrgDataObject();
    // The members of a department and the presence label of a member come from these.
    LoadOrgDataObject(MemberLoader loadMembers, StatusText statusText);
    ~LoadOrgDataObject();

    // On a background queue; `returnBlock` gets the root nodes on the main thread.
    void loadDataListDepartment(const QList<QList<std::shared_ptr<AppDepartment>>>& departmentLists,
                                std::function<void(const QList<RADataObjectPtr>&)> returnBlock);

    // The root nodes of one organisation's departments (one per top-level department).
    static QList<RADataObjectPtr>
    buildTree(const QList<std::shared_ptr<AppDepartment>>& departments,
              const MemberLoader& loadMembers, const StatusText& statusText);
    // Collects the profile ids of every member node at any depth.
    static void findUserInArray(const QList<RADataObjectPtr>& nodes, QStringList& loadTo);
    static QStringList duplicateRemoval(const QStringList& ids);

    QList<RADataObjectPtr> data;
    QList<std::shared_ptr<AppDepartment>> list;
    QVariant expend;

private:
    MemberLoader m_loadMembers;
    StatusText m_statusText;
    std::shared_ptr<bool> m_alive;
};
