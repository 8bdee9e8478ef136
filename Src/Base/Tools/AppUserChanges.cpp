#include "Base/Tools/AppUserChanges.h"

Subject<AppUserPtr>& AppUserChanges::subject()
{
    static Subject<AppUserPtr> changes;
    return changes;
}
