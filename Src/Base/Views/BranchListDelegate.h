#pragma once

#include "Platform/NotificationCenter.h"
#include "Platform/Widgets/OutlineItem.h"

class BranchList;
class QContextMenuEvent;
class QMenu;
class QWidget;
class TableRowView;

// How a `BranchList` client shapes rows and hears of selection and expansion. Every call names
// the list; the defaults are the answers of a client that does not implement the call.
class BranchListDelegate
{
public:
    virtual ~BranchListDelegate() = default;

    // A group that never collapses and shows no disclosure mark.
    virtual bool sourceListIsGroupAlwaysExpanded(BranchList*, const OutlineItem&) { return false; }
    // The menu for the row under the event (the item is null for no row); none: the list's own.
    virtual QMenu* sourceListMenuForEvent(BranchList*, QContextMenuEvent*, const OutlineItem&)
    {
        return nullptr;
    }
    // A client that gives the rows' views (a view-based list) answers true and implements
    // sourceListViewForItem; otherwise the list shows each item's value and draws its badges.
    virtual bool respondsToViewForItem() const { return false; }
    virtual QWidget* sourceListViewForItem(BranchList*, const OutlineItem&) { return nullptr; }
    virtual TableRowView* sourceListRowViewForItem(BranchList*, const OutlineItem&)
    {
        return nullptr;
    }
    virtual void sourceListDidAddRowViewForRow(BranchList*, TableRowView*, int) {}
    virtual void sourceListDidRemoveRowViewForRow(BranchList*, TableRowView*, int) {}
    virtual bool sourceListShouldSelectItem(BranchList*, const OutlineItem&) { return true; }
    virtual bool sourceListShouldEditItem(BranchList*, const OutlineItem&) { return true; }
    virtual bool sourceListShouldExpandItem(BranchList*, const OutlineItem&) { return true; }
    virtual bool sourceListShouldCollapseItem(BranchList*, const OutlineItem&) { return true; }
    // 0 or less: the list's row height.
    virtual double sourceListHeightOfRowByItem(BranchList*, const OutlineItem&) { return 0; }

    // The list's notifications, each with the list as object.
    virtual void sourceListSelectionIsChanging(const Notification&) {}
    virtual void sourceListSelectionDidChange(const Notification&) {}
    virtual void sourceListItemWillExpand(const Notification&) {}
    virtual void sourceListItemDidExpand(const Notification&) {}
    virtual void sourceListItemWillCollapse(const Notification&) {}
    virtual void sourceListItemDidCollapse(const Notification&) {}
    // User info "rows": the selected row indexes.
    virtual void sourceListDeleteKeyPressedOnRows(const Notification&) {}
};
