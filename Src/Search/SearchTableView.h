#pragma once

#include "Platform/Widgets/TableView.h"

// Told the row under a click in a `SearchTableView`.
class SearchTableDelegate
{
public:
    virtual ~SearchTableDelegate() = default;
    virtual void clickSearchCell(int row) = 0;
};

// A table that reports the row under each click to an optional delegate.
class SearchTableView : public TableView
{
    Q_OBJECT
public:
    using TableView::TableView;

    // Not owned.
    SearchTableDelegate* seDelegate = nullptr;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
