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
    // Kinds whose row is an empty 60 points (notices and records the list does not draw).
    static constexpr int kEmptyRowHeight = 60;

    // "1_…CellID" for the user's own messages, "0_…" for others'; "0_UnsupportedCellID" for a
    // kind no cell draws; empty for kinds without a view.
    static QString reuseIdentifier(const AppMessagePtr& message);
    // The row's height: the kind's measured height (kept as the message's `cellHeight`) plus 32
    // under a time bar; hints and kinds no cell draws 38 or 70;
    // empty kinds 60.
    static int rowHeight(const AppMessagePtr& message);
    // The configured cell of the row, reused from the table when it has one; none for kinds
    // without a view. Hints and kinds no cell draws get no delegate and no row.
    static ChatBaseCell* cellForRow(TableView* tableView, const AppMessagePtr& message, int width,
                                    long long row, MsgCellDelegate* delegate, QObject* owner);
};
