/*
 * Gives each new row view its starting selection colour on construction.
 */
#include "Contact/MyTableRowView.h"

MyTableRowView::MyTableRowView(QWidget* parent) : TableRowView(parent)
{
    setSelectionColor(QColor(252, 230, 148));
}
