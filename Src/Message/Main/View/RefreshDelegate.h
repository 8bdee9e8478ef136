#pragma once

// Told to page in older messages; the message list answers it.
class RefreshDelegate
{
public:
    virtual ~RefreshDelegate() = default;
    virtual void refreshHistoryMessage() {}
};
