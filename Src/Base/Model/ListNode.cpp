/*
 * Makes a node with a name and default values elsewhere.
 */
#include "Base/Model/ListNode.h"

ListNodePtr ListNode::initWithNodeName(const QString& name)
{
    auto node = std::make_shared<ListNode>();
    node->name = name;
    return node;
}
