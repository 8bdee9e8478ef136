#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QImage>
#include <memory>
#include <optional>

class BranchListItem;
using BranchListItemPtr = std::shared_ptr<BranchListItem>;

// A ready-made tree item for `BranchList` clients that keep no records of their own.
class BranchListItem
{
public:
    static BranchListItemPtr itemWithTitle(const QString& title, const QString& identifier,
                                           const QImage& icon = QImage());
    static BranchListItemPtr itemWithRepresentedObject(const std::shared_ptr<void>& object,
                                                       const QImage& icon);

    QString title;
    QImage icon;
    std::weak_ptr<void> representedObject;
    QString identifier;
    std::optional<qint64> badgeValue;

    // A copy: changing it changes nothing here.
    QList<BranchListItemPtr> children() const { return m_children; }
    void setChildren(const QList<BranchListItemPtr>& children) { m_children = children; }
    bool hasChildren() const { return !m_children.isEmpty(); }
    void addChildItem(const BranchListItemPtr& item);
    void insertChildItem(const BranchListItemPtr& item, qsizetype index);
    void removeChildItem(const BranchListItemPtr& item);
    void removeChildItemAtIndex(qsizetype index);
    void removeChildItems(const QList<BranchListItemPtr>& items);
    // Each item at the index of the same place; indexes count in the list as it grows.
    void insertChildItems(const QList<BranchListItemPtr>& items, const QList<qsizetype>& indexes);

private:
    QList<BranchListItemPtr> m_children;
};
