#pragma once

#include <QtCore/QtGlobal>

// Told the row under the pointer (the outline source list) or under a right click (the list
// tables); -1 for none.
class RightClickDelegate
{
public:
    virtual ~RightClickDelegate() = default;
    virtual void didRightMouseRow(qint64 row) { (void)row; }
};
