/*
 * Builds tree items and edits their ordered child lists. Children are shared pointers, so an item
 * stays alive while a parent or a client holds it.
 */
#include "Base/Views/BranchListItem.h"

BranchListItemPtr BranchListItem::itemWithTitle(const QString& title, const QString& identifier,
                                                const QImage& icon)
{
    auto item = std::make_shared<BranchListItem>();
    item->title = title;
    item->identifier = identifier;
    item->icon = icon;
    return item;
}

BranchListItemPtr BranchListItem::itemWithRepresentedObject(const std::shared_ptr<void>& object,
                                                            const QImage& icon)
{
    auto item = std::make_shared<BranchListItem>();
    // Only a weak reference is stored: the caller has to keep the object alive, or the item's
    // reference expires.
    item->representedObject = object;
    item->icon = icon;
    return item;
}

void BranchListItem::addChildItem(const BranchListItemPtr& item)
{
    m_children.append(item);
}

void BranchListItem::insertChildItem(const BranchListItemPtr& item, qsizetype index)
{
    // Clamping turns a bad index into the nearest end: with two children, -3 inserts at 0 and 9
    // appends at 2.
    m_children.insert(std::clamp<qsizetype>(index, 0, m_children.size()), item);
}

void BranchListItem::removeChildItem(const BranchListItemPtr& item)
{
    // Compares pointers, not titles or identifiers, and removes every occurrence of the same item.
    m_children.removeAll(item);
}

void BranchListItem::removeChildItemAtIndex(qsizetype index)
{
    // Unlike insertion, an index out of range is ignored rather than clamped.
    if (index >= 0 && index < m_children.size())
        m_children.removeAt(index);
}

void BranchListItem::removeChildItems(const QList<BranchListItemPtr>& items)
{
    for (const BranchListItemPtr& item : items)
        m_children.removeAll(item);
}

void BranchListItem::insertChildItems(const QList<BranchListItemPtr>& items,
                                      const QList<qsizetype>& indexes)
{
    // Stops at the shorter list. Inserting X and Y at 0 and 1 into A, B gives X, Y, A, B, since
    // Y's index counts X.
    for (qsizetype i = 0; i < items.size() && i < indexes.size(); ++i)
        insertChildItem(items.at(i), indexes.at(i));
}
