#pragma once

#include "Contact/ListRow.h"
#include "Platform/Signal.h"

#include <QtCore/QString>
#include <functional>

class ListNode;
class ListTableView;
class QObject;
class QWidget;

// The rows of a list of the user's groups, shared by the contacts pane's group list and the
// pickers' group tab: the "群组" section, then the "讨论组" one, each headed by its count.
namespace GroupSectionRows {

std::shared_ptr<AppGroup> groupOfRow(const ListRow& row);
// Runs `rebuild` on the main thread after each refill of the cache's group lists while `page`
// lives.
Disposable followGroupCache(QObject* page, std::function<void()> rebuild);
// What a click on a group's row hands on: the group as stored, the row's own record if none is.
std::shared_ptr<AppGroup> clickedGroup(const std::shared_ptr<AppGroup>& shown);
// Builds the rows of both sections and hands them to `list`; returns the rows it shares.
ListRows fill(ListTableView* list, const QList<ListRow>& groups, const QList<ListRow>& talkGroups);
// Selects the row of the group `jid` again after a rebuild and returns it; a group that is gone
// leaves nothing selected rather than whatever took its row. -1 when nothing is selected.
int restoreSelection(ListTableView* list, const QString& jid);
// The reused view of a section row.
QWidget* sectionView(ListTableView* list, const std::shared_ptr<ListNode>& node, QObject* owner);

} // namespace GroupSectionRows
