/*
 * Keeps one unowned pointer to the registered window and drops it when that same window is
 * destroyed.
 */
#include "GroupCardWindows.h"

namespace {

GroupCardWindows* registered = nullptr;

} // namespace

GroupCardWindows::~GroupCardWindows()
{
    if (registered == this)
        registered = nullptr;
}

GroupCardWindows* GroupCardWindows::shared()
{
    return registered;
}

void GroupCardWindows::setShared(GroupCardWindows* windows)
{
    registered = windows;
}
