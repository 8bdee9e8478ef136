/*
 * Declares a tree node that stands for either a department or a user and holds its child nodes
 * through shared pointers. Nodes have no link to their parent, so a walk has to start from the
 * top.
 */
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <memory>

class AppDepartment;
class AppUser;
class RADataObject;
using RADataObjectPtr = std::shared_ptr<RADataObject>;

// One node of the check-box tree of departments and their members.
class RADataObject
{
public:
    RADataObject(const std::shared_ptr<AppDepartment>& department,
                 const QList<RADataObjectPtr>& children);
    RADataObject(const std::shared_ptr<AppUser>& user, const QList<RADataObjectPtr>& children);

    static RADataObjectPtr
    dataObjectWithDepartment(const std::shared_ptr<AppDepartment>& department,
                             const QList<RADataObjectPtr>& children);
    static RADataObjectPtr dataObjectWithUser(const std::shared_ptr<AppUser>& user,
                                              const QList<RADataObjectPtr>& children);

    QString name;
    // Filled for users; the department constructor leaves it empty.
    QString profileID;
    QList<RADataObjectPtr> children;
    std::shared_ptr<AppDepartment> department;
    std::shared_ptr<AppUser> user;
    // Tells which of the two pointers applies. It is true for a user node even when the user given
    // was null.
    bool isUser = false;
    bool isSpread = false;
    bool isChecked = false;
    int userType = 0;
};
