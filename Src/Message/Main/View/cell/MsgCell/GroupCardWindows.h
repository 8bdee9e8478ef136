#pragma once

#include <memory>

class AppGroup;

// The single group-card window as the message cells see it: the group pages register it once
// it exists; until then a card's "点击查看" only logs that no window can show it.
class GroupCardWindows
{
public:
    virtual ~GroupCardWindows();

    // Sets the window to this group and shows it; the join is asked from there.
    virtual void showGroupCard(const std::shared_ptr<AppGroup>& group) = 0;

    // Not owned. Main thread only.
    static GroupCardWindows* shared();
    static void setShared(GroupCardWindows* windows);
};
