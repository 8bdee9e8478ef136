#pragma once

#include "Platform/Widgets/TableRowView.h"

// The row view of the lists: a selected row is filled with one solid colour, pale yellow unless
// the list sets another.
class MyTableRowView : public TableRowView
{
    Q_OBJECT
public:
    explicit MyTableRowView(QWidget* parent = nullptr);

    QColor backColor() const { return selectionColor(); }
    void setBackColor(const QColor& color) { setSelectionColor(color); }
};
