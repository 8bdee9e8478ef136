#pragma once

class DockBadge;

// The application's one launcher badge, shared by the main window (which counts) and the
// application delegate (which clears it at sign-out).
class DockTile
{
public:
    static DockBadge& badge();
};
