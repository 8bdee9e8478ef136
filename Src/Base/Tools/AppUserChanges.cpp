#include "Base/Tools/AppUserChanges.h"

Subject<AppUserPtr>& AppUserChanges::subject()
{
    // Never destroyed: queue threads may still use it while the process ends.
    static Subject<AppUserPtr>& changes = *new Subject<AppUserPtr>;
    return changes;
}
