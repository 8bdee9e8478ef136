#pragma once

#include <QtCore/QtGlobal>

// Told of clicks on the rows of the mention table.
class AtTableDelegate
{
public:
    virtual ~AtTableDelegate() = default;
    virtual void clickAtTableViewCell(qint64 row) { (void)row; }
};
