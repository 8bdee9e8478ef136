/*
 * Keeps a plain pointer to the registered profile windows; the registered object clears it when it
 * is destroyed.
 */
#include "Base/Tools/ProfileWindows.h"

namespace {

ProfileWindows* registered = nullptr;

} // namespace

ProfileWindows::~ProfileWindows()
{
    if (registered == this)
        registered = nullptr;
}

ProfileWindows* ProfileWindows::shared()
{
    return registered;
}

void ProfileWindows::setShared(ProfileWindows* windows)
{
    registered = windows;
}
