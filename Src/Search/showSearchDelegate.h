#pragma once

// The main view as the search field sees it: shows or removes the results panel.
class showSearchDelegate
{
public:
    virtual ~showSearchDelegate() = default;
    // Called with true to show the results panel.
    virtual void showSearchViewToShow(bool show) { (void)show; }
    // Called with false to remove it.
    virtual void showSearchViewToRemove(bool show) { (void)show; }
};
