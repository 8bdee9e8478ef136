/*
 * Translates the state of the application's data folder lock into the store's own terms, through a
 * callback that asks the instance anew each time.
 */
#include "Frame/DataFolderHold.h"

#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/Widgets/SingleInstance.h"

void holdStoreFolderWith(SingleInstance& instance)
{
    DBserver::sharedInstance().setFolderHold([&instance] {
        switch (instance.holdDataFolder()) {
        case SingleInstance::FolderLock::Held:
            return DBserver::FolderHold::Held;
        case SingleInstance::FolderLock::Unlockable:
            return DBserver::FolderHold::Unlockable;
        case SingleInstance::FolderLock::HeldElsewhere:
            break;
        }
        // HeldElsewhere leaves the switch to end here, so a value outside the three cases would
        // also count as held elsewhere.
        return DBserver::FolderHold::HeldElsewhere;
    });
}
