#include "Frame/DockTile.h"

#include "Platform/Widgets/DockBadge.h"

DockBadge& DockTile::badge()
{
    // Made on the main thread at first use and kept for the process.
    static DockBadge* badge = new DockBadge;
    return *badge;
}
