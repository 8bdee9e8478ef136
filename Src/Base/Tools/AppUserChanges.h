#pragma once

#include "Platform/Signal.h"

#include <memory>

class AppUser;
using AppUserPtr = std::shared_ptr<AppUser>;

// The signed-in user each time the application centre replaces it or saves it as the current
// user (its friend-list anchor may have changed), on the thread that did it.
class AppUserChanges
{
public:
    static Signal<AppUserPtr>& signal() { return subject(); }
    static void publish(const AppUserPtr& user) { subject().sendNext(user); }

private:
    static Subject<AppUserPtr>& subject();
};
