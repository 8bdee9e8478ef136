#pragma once

class StockAvatarChooser;

// The stock chooser of a group's avatar, one per process, shown for the group it is opened
// with.
class SelectPhotoWindowController
{
public:
    static StockAvatarChooser& shareInsdtance();
};
