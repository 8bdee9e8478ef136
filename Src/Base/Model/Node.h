#pragma once

#include "Base/Model/AppDepartment.h"
#include "Base/Model/AppUser.h"

#include <QtCore/QString>
#include <memory>

class Node;
using NodePtr = std::shared_ptr<Node>;

// One entry of the flat organisation tree: a department or a member.
class Node
{
public:
    enum NodeType { Member = 0, Department = 1 };

    static NodePtr initWithParentId(const QString& parentId, const QString& nodeId,
                                    const QString& name, int depth, bool expand, int nodeType);
    // A copy sharing the user and department records; the copy is unchecked.
    static NodePtr initWithNode(const Node& other);

    QString parentId;
    QString nodeId;
    QString name;
    int depth = 0;
    int nodeType = 0;
    bool expand = false;
    bool isSpread = false;
    bool isChecked = false;
    AppUserPtr nodeUser;
    AppDepartmentPtr nodeDept;
    int orderNum = 0;
};
