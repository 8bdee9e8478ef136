/*
 * Checks how tree nodes and list sections start out and what a copied node takes over. A fresh
 * node is closed and unchecked whatever its expand argument says. A copy is a separate object that
 * keeps position and open state, loses the check mark and points to the same user and department
 * records.
 */
#include "Base/Model/Node.h"
#include "Base/Model/ListNode.h"

#include <gtest/gtest.h>

TEST(Node, BuiltClosedAndUnchecked)
{
    // Both values of expand are tried to show that it is stored on its own and never opens the
    // node through isSpread.
    for (const bool expand : {true, false}) {
        const auto node =
            Node::initWithParentId(QStringLiteral("d0"), QStringLiteral("d1"),
                                   QStringLiteral("研发部"), 2, expand, Node::Department);
        EXPECT_EQ(node->parentId, QStringLiteral("d0"));
        EXPECT_EQ(node->nodeId, QStringLiteral("d1"));
        EXPECT_EQ(node->name, QStringLiteral("研发部"));
        EXPECT_EQ(node->depth, 2);
        EXPECT_EQ(node->expand, expand);
        EXPECT_EQ(node->nodeType, Node::Department);
        EXPECT_FALSE(node->isSpread);
        EXPECT_FALSE(node->isChecked);
        EXPECT_EQ(node->orderNum, 0);
        EXPECT_FALSE(node->nodeUser);
        EXPECT_FALSE(node->nodeDept);
    }
}

TEST(Node, CopyIsUncheckedAndSharesRecords)
{
    auto node = Node::initWithParentId(QStringLiteral("d1"), QStringLiteral("p1"),
                                       QStringLiteral("张三"), 3, true, Node::Member);
    node->isSpread = true;
    node->isChecked = true;
    node->orderNum = 5;
    node->nodeUser = std::make_shared<AppUser>();
    node->nodeDept = std::make_shared<AppDepartment>();

    // The source is checked beforehand, so the copy must clear its own mark without touching the
    // original's.
    const auto copy = Node::initWithNode(*node);
    EXPECT_NE(copy.get(), node.get());
    EXPECT_TRUE(copy->isSpread);
    EXPECT_FALSE(copy->isChecked);
    EXPECT_TRUE(node->isChecked);
    EXPECT_EQ(copy->orderNum, 5);
    EXPECT_EQ(copy->depth, 3);
    EXPECT_EQ(copy->nodeId, node->nodeId);
    // Comparing raw pointers proves sharing: a change to the record through one node is visible
    // through the other.
    EXPECT_EQ(copy->nodeUser.get(), node->nodeUser.get());
    EXPECT_EQ(copy->nodeDept.get(), node->nodeDept.get());
}

TEST(ListNode, NewSectionIsClosedRow)
{
    const auto section = ListNode::initWithNodeName(QStringLiteral("我的好友"));
    EXPECT_EQ(section->name, QStringLiteral("我的好友"));
    EXPECT_EQ(section->nodeType, ListNode::Row);
    EXPECT_FALSE(section->isSpread);
    EXPECT_EQ(section->orderNum, 0u);
}
