/*
 * Creates tree entries from plain values or from another entry.
 */
#include "Base/Model/Node.h"

NodePtr Node::initWithParentId(const QString& parentId, const QString& nodeId, const QString& name,
                               int depth, bool expand, int nodeType)
{
    auto node = std::make_shared<Node>();
    node->parentId = parentId;
    node->nodeId = nodeId;
    node->name = name;
    node->depth = depth;
    node->expand = expand;
    node->nodeType = nodeType;
    return node;
}

NodePtr Node::initWithNode(const Node& other)
{
    // The copy constructor carries over each field, isSpread and orderNum included, so just the
    // check mark needs resetting.
    auto node = std::make_shared<Node>(other);
    node->isChecked = false;
    return node;
}
