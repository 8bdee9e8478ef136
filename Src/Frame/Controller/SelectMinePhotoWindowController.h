#pragma once

class StockAvatarChooser;

// The stock chooser of the signed-in user's own avatar, one per process.
class SelectMinePhotoWindowController
{
public:
    static StockAvatarChooser& SharedInstance();
    // Registers the avatar choosers (own and group) as the program's opener, at start-up.
    static void install();
    // Opens the own chooser (type 0) or the group chooser for the group (type 1).
    static void open(int type);
};
