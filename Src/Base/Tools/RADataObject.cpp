/*
 * Builds the nodes of the department tree. The constructors copy the display fields out of the
 * model object and keep a shared pointer to it, and the static functions wrap the same
 * constructors in a shared pointer.
 */
#include "Base/Tools/RADataObject.h"

#include "Base/Model/AppDepartment.h"
#include "Base/Model/AppUser.h"

RADataObject::RADataObject(const std::shared_ptr<AppDepartment>& dep,
                           const QList<RADataObjectPtr>& kids)
    : children(kids), department(dep)
{
    // A null department still gives a valid node, with an empty name.
    if (dep)
        name = dep->name;
}

RADataObject::RADataObject(const std::shared_ptr<AppUser>& member,
                           const QList<RADataObjectPtr>& kids)
    : children(kids), user(member), isUser(true)
{
    if (member) {
        // These are copies: a later change to the member does not reach the node.
        name = member->nickName;
        profileID = member->profileId;
        userType = member->userType;
    }
}

RADataObjectPtr RADataObject::dataObjectWithDepartment(const std::shared_ptr<AppDepartment>& dep,
                                                       const QList<RADataObjectPtr>& kids)
{
    return std::make_shared<RADataObject>(dep, kids);
}

RADataObjectPtr RADataObject::dataObjectWithUser(const std::shared_ptr<AppUser>& member,
                                                 const QList<RADataObjectPtr>& kids)
{
    return std::make_shared<RADataObject>(member, kids);
}
