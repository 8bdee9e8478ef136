/*
 * Turns two lists of groups into one flat array of rows, a section node before each list, and
 * keeps the list view's selection steady across rebuilds. `fill` makes the array and shares it
 * with the list; `restoreSelection` later searches the list's rows by JID. The functions keep no
 * state of their own, so the caller remembers the JID and holds the subscription.
 */
#include "Contact/Group/Controller/GroupSectionRows.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/ListNode.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Contact/ListHeaderCellView.h"
#include "Contact/ListTableView.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QPointer>

namespace GroupSectionRows {

namespace {

std::shared_ptr<ListNode> groupSectionNode(const QString& name, qsizetype count)
{
    auto node = ListNode::initWithNodeName(name);
    node->nodeType = ListNode::Section;
    node->orderNum = quint64(count);
    node->isSpread = true;
    return node;
}

} // namespace

std::shared_ptr<AppGroup> groupOfRow(const ListRow& row)
{
    // A section row yields null here instead of an exception, so callers can test the result to
    // tell the two kinds of row apart.
    const auto* group = std::get_if<std::shared_ptr<AppGroup>>(&row);
    return group ? *group : nullptr;
}

Disposable followGroupCache(QObject* page, std::function<void()> rebuild)
{
    // The cache may signal after the page has gone; the guarded pointer is null by then and
    // `rebuild` is not run.
    QPointer<QObject> alive(page);
    return NBCacheManager::sharedInstance().groupDataChanged().subscribeOnMain(
        [alive, rebuild = std::move(rebuild)](int) {
            if (alive)
                rebuild();
        });
}

std::shared_ptr<AppGroup> clickedGroup(const std::shared_ptr<AppGroup>& shown)
{
    const std::shared_ptr<AppGroup> stored = DBserver::sharedInstance().loadGroupInfo(shown->Jid);
    return stored ? stored : shown;
}

ListRows fill(ListTableView* list, const QList<ListRow>& groups, const QList<ListRow>& talkGroups)
{
    const QString groupsName = QStringLiteral("群组");
    const QString discussName = QStringLiteral("讨论组");
    auto data = std::make_shared<QList<ListRow>>();
    // With 3 groups and 2 discussion groups the rows are: section 0, groups 1 to 3, section 4,
    // discussion groups 5 and 6.
    data->append(groupSectionNode(groupsName, groups.size()));
    data->append(groups);
    data->append(groupSectionNode(discussName, talkGroups.size()));
    data->append(talkGroups);
    list->setHeadTagName(groupsName);
    list->setTailTageName(discussName);
    list->setDataSourceWithDataArray(data, groups, talkGroups);
    return data;
}

int restoreSelection(ListTableView* list, const QString& jid)
{
    if (jid.isEmpty())
        return -1;
    const ListRows rows = list->tempData();
    for (int i = 0; i < rows->count(); ++i) {
        const auto group = groupOfRow(rows->at(i));
        if (group && group->Jid == jid) {
            // Posted before the selection changes: a member grid that hears it holds back its
            // refreshes for a moment.
            NotificationCenter::defaultCenter().post(QStringLiteral("NotReloadTable"));
            list->selectRowIndexes(IndexSet{i}, true);
            list->scrollRowToVisible(i);
            return i;
        }
    }
    // Reached when the JID is in no row; an empty JID returned earlier and left the selection
    // alone.
    list->deselectAll();
    return -1;
}

QWidget* sectionView(ListTableView* list, const std::shared_ptr<ListNode>& node, QObject* owner)
{
    auto* view = qobject_cast<ListHeaderCellView*>(
        list->makeViewWithIdentifier(QStringLiteral("ListHeaderell"), owner));
    if (!view) {
        view = new ListHeaderCellView(QRect(0, 0, list->width(), 60));
        view->setBackgroundColor(QColor(211, 217, 225));
        TableView::setIdentifier(view, QStringLiteral("ListHeaderell"));
    }
    view->showUserData(node);
    return view;
}

} // namespace GroupSectionRows
