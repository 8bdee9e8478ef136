#pragma once

#include <QtCore/QtGlobal>

// What a conversation row reports to its list.
class ChatUserCellDelegate
{
public:
    virtual ~ChatUserCellDelegate() = default;
    // The close button of the row `row` was clicked.
    virtual void didClickBtnClose(qint64 row) { (void)row; }
};
