#pragma once

#include "Platform/Widgets/OutlineItem.h"

#include <QtCore/QVariant>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <optional>

class BranchList;

// What a `BranchList` asks its client about the tree; the null item is the root, whose children
// are the groups. The defaults are the answers of a client that does not implement the call.
class BranchListDataSource
{
public:
    virtual ~BranchListDataSource() = default;
    virtual int sourceListNumberOfChildrenOfItem(BranchList* sourceList,
                                                 const OutlineItem& item) = 0;
    virtual OutlineItem sourceListChildOfItem(BranchList* sourceList, int index,
                                              const OutlineItem& item) = 0;
    virtual bool sourceListIsItemExpandable(BranchList* sourceList, const OutlineItem& item) = 0;

    // The text a cell-based row shows.
    virtual QVariant sourceListObjectValueForItem(BranchList*, const OutlineItem&) { return {}; }
    virtual void sourceListSetObjectValue(BranchList*, const QVariant&, const OutlineItem&) {}
    virtual bool sourceListItemHasBadge(BranchList*, const OutlineItem&) { return false; }
    // None: the client cannot answer.
    virtual std::optional<qint64> sourceListBadgeValueForItem(BranchList*, const OutlineItem&)
    {
        return std::nullopt;
    }
    virtual std::optional<QColor> sourceListBadgeTextColorForItem(BranchList*, const OutlineItem&)
    {
        return std::nullopt;
    }
    virtual std::optional<QColor> sourceListBadgeBackgroundColorForItem(BranchList*,
                                                                        const OutlineItem&)
    {
        return std::nullopt;
    }
    virtual bool sourceListItemHasIcon(BranchList*, const OutlineItem&) { return false; }
    virtual QImage sourceListIconForItem(BranchList*, const OutlineItem&) { return {}; }
};
