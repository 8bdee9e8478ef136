/*
 * Keeps an attached badge sized to its content and placed at the right edge.
 */
#include "Base/Views/BranchListTableCellView.h"

#include "Base/Views/BranchListBadgeView.h"

#include <cmath>

BranchListTableCellView::BranchListTableCellView(QWidget* parent) : QWidget(parent) {}

void BranchListTableCellView::layoutBadge()
{
    if (!badgeView)
        return;
    // Resizing comes first because the position below depends on the new size.
    badgeView->sizeToFit();
    const int h = badgeView->height();
    // A 24-pixel row and a 13-pixel badge give 12 - 7 = 5.
    badgeView->move(width() - badgeView->width(), int(height() / 2.0 - std::round(h / 2.0)));
}

void BranchListTableCellView::resizeEvent(QResizeEvent*)
{
    layoutBadge();
}
