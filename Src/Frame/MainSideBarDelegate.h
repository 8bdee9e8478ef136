#pragma once

class MainSideButton;

// Told which side-bar button was clicked; its tag is the tab to show.
class MainSideBarDelegate
{
public:
    virtual ~MainSideBarDelegate() = default;
    virtual void loadViewController(MainSideButton* button) { (void)button; }
};
