#pragma once

#include <QtCore/QRect>
#include <QtCore/QString>
#include <memory>

class AppMessage;
class ChatBaseCell;
class MsgCellDelegate;
class QObject;
class TableView;
using AppMessagePtr = std::shared_ptr<AppMessage>;

// The table of kinds the message lists follow: for each message record class its cell class,
// reuse identifier and row height.
class ChatCellKinds
{
public:
    // "1_…CellID" for the user's own messages, "0_…" for others'; "0_UnsupportedCellID" for a
    // kind no cell draws. Every message gets one: no kind is an empty row.
    static QString reuseIdentifier(const AppMessagePtr& message);
    // The row's height: the kind's measured height (kept as the message's `cellHeight`) plus 32
    // under a time bar; hints and kinds no cell draws 38 or 70.
    static int rowHeight(const AppMessagePtr& message);
    // The configured cell of the row, reused from the table when it has one; none only for no
    // message. Hints and kinds no cell draws get no delegate and no row.
    static ChatBaseCell* cellForRow(TableView* tableView, const AppMessagePtr& message, int width,
                                    long long row, MsgCellDelegate* delegate, QObject* owner);
};
