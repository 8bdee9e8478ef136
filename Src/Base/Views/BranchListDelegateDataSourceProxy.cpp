/*
 * Translates outline callbacks into calls on the list or its client, and outline events into
 * notifications. Client calls are made only while both the client pointer and the list are
 * present; otherwise a fallback is returned, such as zero children. Selection and expansion events
 * go through post() to the shared notification centre and come back to the delegate through the
 * observers that setDelegate() registered. Row view additions and removals skip that route and
 * call the delegate directly.
 */
#include "Base/Views/BranchListDelegateDataSourceProxy.h"

#include "Base/Views/BranchList.h"
#include "Base/Views/BranchListDataSource.h"
#include "Base/Views/BranchListDelegate.h"

#include <array>

namespace {

using Handler = void (BranchListDelegate::*)(const Notification&);

// Runs parallel to notificationNames(): setDelegate pairs the two by index, so index 1 is the
// selection-did-change handler here and the matching name there. An entry added, removed or moved
// in one needs the same change in the other.
const std::array<Handler, 7> kHandlers = {
    &BranchListDelegate::sourceListSelectionIsChanging,
    &BranchListDelegate::sourceListSelectionDidChange,
    &BranchListDelegate::sourceListItemWillExpand,
    &BranchListDelegate::sourceListItemDidExpand,
    &BranchListDelegate::sourceListItemWillCollapse,
    &BranchListDelegate::sourceListItemDidCollapse,
    &BranchListDelegate::sourceListDeleteKeyPressedOnRows,
};

} // namespace

BranchListDelegateDataSourceProxy::BranchListDelegateDataSourceProxy(BranchList* sourceList)
    : m_sourceList(sourceList)
{}

BranchListDelegateDataSourceProxy::~BranchListDelegateDataSourceProxy()
{
    // The observers sit in the shared centre and hold the raw delegate pointer, so they must not
    // outlast the proxy.
    unregisterDelegate();
}

const QStringList& BranchListDelegateDataSourceProxy::notificationNames()
{
    static const QStringList names = {
        QStringLiteral("BranchListSelectionIsChanging"),
        QStringLiteral("BranchListSelectionDidChange"),
        QStringLiteral("BranchListItemWillExpand"),
        QStringLiteral("BranchListItemDidExpand"),
        QStringLiteral("BranchListItemWillCollapse"),
        QStringLiteral("BranchListItemDidCollapse"),
        QStringLiteral("BranchListDeleteKeyPressedOnRows"),
    };
    return names;
}

void BranchListDelegateDataSourceProxy::unregisterDelegate()
{
    // as_const keeps the loop from detaching the list, which would copy it if its data were
    // shared.
    for (quint64 token : std::as_const(m_observers))
        NotificationCenter::defaultCenter().removeObserver(token);
    // Clearing the tokens makes a second call harmless, as when the destructor follows
    // setDelegate(nullptr).
    m_observers.clear();
}

// The delegate is not owned and each observer captures its raw pointer, so it has to be replaced
// or set to null here before it is destroyed.
void BranchListDelegateDataSourceProxy::setDelegate(BranchListDelegate* delegate)
{
    // Comes before the new registration; otherwise the old delegate would go on hearing the list,
    // and setting the same one twice would deliver each notification twice.
    unregisterDelegate();
    m_delegate = delegate;
    if (!delegate)
        return;
    // The observers capture a guarded pointer rather than the proxy, so a destroyed list reads as
    // null in the test below.
    const QPointer<BranchList> list = m_sourceList;
    for (size_t i = 0; i < kHandlers.size(); ++i) {
        const Handler handler = kHandlers[i];
        // The token is kept because it is what removeObserver needs later.
        m_observers << NotificationCenter::defaultCenter().addObserver(
            notificationNames().at(qsizetype(i)),
            [list, delegate, handler](const Notification& note) {
                // Only this list's notifications, and only while it lives.
                if (list && note.object.value<QObject*>() == list.data())
                    (delegate->*handler)(note);
            });
    }
}

// Sends the notification with the list as its object, which is what the observers compare to tell
// this list's notifications from those of other lists using the same names.
void BranchListDelegateDataSourceProxy::post(const QString& name, const OutlineItem& item)
{
    if (!m_sourceList)
        return;
    QVariantMap info;
    // A null item leaves the user info empty, so a receiver has to expect the key to be absent, as
    // it is for selection changes.
    if (!item.isNull())
        info.insert(QStringLiteral("NSObject"), QVariant::fromValue(item));
    NotificationCenter::defaultCenter().post(
        name, QVariant::fromValue(static_cast<QObject*>(m_sourceList.data())), info);
}

int BranchListDelegateDataSourceProxy::outlineViewNumberOfChildrenOfItem(OutlineView*,
                                                                         const OutlineItem& item)
{
    // Without a data source the count is zero, which makes the outline empty instead of an error.
    return m_dataSource && m_sourceList
               ? m_dataSource->sourceListNumberOfChildrenOfItem(m_sourceList, item)
               : 0;
}

OutlineItem BranchListDelegateDataSourceProxy::outlineViewChildOfItem(OutlineView*, int index,
                                                                      const OutlineItem& item)
{
    return m_dataSource && m_sourceList
               ? m_dataSource->sourceListChildOfItem(m_sourceList, index, item)
               : OutlineItem();
}

bool BranchListDelegateDataSourceProxy::outlineViewIsItemExpandable(OutlineView*,
                                                                    const OutlineItem& item)
{
    return m_dataSource && m_sourceList &&
           m_dataSource->sourceListIsItemExpandable(m_sourceList, item);
}

QWidget* BranchListDelegateDataSourceProxy::outlineViewViewForItem(OutlineView*,
                                                                   const OutlineItem& item)
{
    if (!m_sourceList)
        return nullptr;
    // The choice rests on respondsToViewForItem, not on the view returned: a client that answers
    // true and then gives null gets no view, and the list's own cell is not used in its place.
    if (m_delegate && m_delegate->respondsToViewForItem())
        return m_delegate->sourceListViewForItem(m_sourceList, item);
    return m_sourceList->cellViewForItem(item);
}

double BranchListDelegateDataSourceProxy::outlineViewHeightOfRowByItem(OutlineView* outline,
                                                                       const OutlineItem& item)
{
    const double height = m_delegate && m_sourceList
                              ? m_delegate->sourceListHeightOfRowByItem(m_sourceList, item)
                              : 0;
    // Zero covers both a missing delegate and the delegate's default answer: 0 or -1 gives the
    // outline's row height, while 32 gives 32. The outline must therefore not be null here.
    return height > 0 ? height : outline->rowHeight();
}

TableRowView* BranchListDelegateDataSourceProxy::outlineViewRowViewForItem(OutlineView*,
                                                                           const OutlineItem& item)
{
    return m_delegate && m_sourceList ? m_delegate->sourceListRowViewForItem(m_sourceList, item)
                                      : nullptr;
}

bool BranchListDelegateDataSourceProxy::outlineViewIsGroupItem(OutlineView*,
                                                               const OutlineItem& item)
{
    return m_sourceList && m_sourceList->isGroupItem(item);
}

bool BranchListDelegateDataSourceProxy::outlineViewShouldSelectItem(OutlineView*,
                                                                    const OutlineItem& item)
{
    // The list decides, not the delegate directly, and once the list is gone nothing can be
    // selected.
    return m_sourceList && m_sourceList->shouldSelectItem(item);
}

bool BranchListDelegateDataSourceProxy::outlineViewShouldExpandItem(OutlineView*,
                                                                    const OutlineItem& item)
{
    // Expansion is allowed unless a delegate refuses it, so a missing delegate or list answers
    // true, the opposite of the selection and collapse checks.
    return !m_delegate || !m_sourceList ||
           m_delegate->sourceListShouldExpandItem(m_sourceList, item);
}

bool BranchListDelegateDataSourceProxy::outlineViewShouldCollapseItem(OutlineView*,
                                                                      const OutlineItem& item)
{
    // Goes through the list instead of straight to the delegate, unlike expansion.
    return m_sourceList && m_sourceList->shouldCollapseItem(item);
}

void BranchListDelegateDataSourceProxy::outlineViewSelectionDidChange(OutlineView*)
{
    // No item is passed, so receivers have to ask the list for its selection.
    post(QStringLiteral("BranchListSelectionDidChange"), OutlineItem());
}

void BranchListDelegateDataSourceProxy::outlineViewItemWillExpand(OutlineView*,
                                                                  const OutlineItem& item)
{
    post(QStringLiteral("BranchListItemWillExpand"), item);
}

void BranchListDelegateDataSourceProxy::outlineViewItemDidExpand(OutlineView*,
                                                                 const OutlineItem& item)
{
    post(QStringLiteral("BranchListItemDidExpand"), item);
}

void BranchListDelegateDataSourceProxy::outlineViewItemWillCollapse(OutlineView*,
                                                                    const OutlineItem& item)
{
    post(QStringLiteral("BranchListItemWillCollapse"), item);
}

void BranchListDelegateDataSourceProxy::outlineViewItemDidCollapse(OutlineView*,
                                                                   const OutlineItem& item)
{
    post(QStringLiteral("BranchListItemDidCollapse"), item);
}

void BranchListDelegateDataSourceProxy::outlineViewDidAddRowViewForRow(OutlineView*,
                                                                       TableRowView* rowView,
                                                                       int row)
{
    // Called directly because the row view and the row number have no place in what post() sends.
    if (m_delegate && m_sourceList)
        m_delegate->sourceListDidAddRowViewForRow(m_sourceList, rowView, row);
}

void BranchListDelegateDataSourceProxy::outlineViewDidRemoveRowViewForRow(OutlineView*,
                                                                          TableRowView* rowView,
                                                                          int row)
{
    if (m_delegate && m_sourceList)
        m_delegate->sourceListDidRemoveRowViewForRow(m_sourceList, rowView, row);
}
