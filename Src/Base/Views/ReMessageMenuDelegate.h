#pragma once

// Told which item of a message's menu was picked (0 resend, 1 delete) and for which row.
class ReMessageMenuDelegate
{
public:
    virtual ~ReMessageMenuDelegate() = default;
    virtual void didClickItem(int item, int row)
    {
        (void)item;
        (void)row;
    }
};
