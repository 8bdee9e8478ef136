/*
 * Supplies the grid's colours and fills each new layout with the same starting values, for
 * whichever state it will serve.
 */
#include "Base/Views/TileGridItemLayout.h"

namespace TileGridColors {

QColor itemBackgroundColor()
{
    // The three backgrounds are black at growing opacity, so they darken whatever lies beneath:
    // over white, 5% gives a grey of about 242 of 255.
    return QColor::fromRgbF(0, 0, 0, 0.05f);
}

QColor itemBackgroundHoverColor()
{
    return QColor::fromRgbF(0, 0, 0, 0.1f);
}

QColor itemBackgroundSelectionColor()
{
    return QColor::fromRgbF(0, 0, 0, 0.25f);
}

QColor itemSelectionRingColor()
{
    return QColor::fromRgbF(0.346f, 0.531f, 0.792f, 1);
}

QColor itemTitleColor()
{
    return QColor::fromRgbF(0.196f, 0.2f, 0.2f, 1);
}

QColor itemTitleShadowColor()
{
    return QColor::fromRgbF(1, 1, 1, 0.8f);
}

QColor selectionFrameColor()
{
    return QColor(Qt::gray);
}

} // namespace TileGridColors

namespace {

// Class-wide defaults, set once.
constexpr double kSelectionRingLineWidth = 3.0;
constexpr unsigned kContentInset = 3;
constexpr unsigned kItemBorderRadius = 5;

} // namespace

// Sets the default state's background; the hover and selection backgrounds are left for the caller
// to assign.
TileGridItemLayout::TileGridItemLayout()
    : backgroundColor(TileGridColors::itemBackgroundColor()),
      selectionRingColor(TileGridColors::itemSelectionRingColor()),
      selectionRingLineWidth(kSelectionRingLineWidth), contentInset(kContentInset),
      itemBorderRadius(kItemBorderRadius)
{
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(12);
    itemTitleTextAttributes.font = font;
    itemTitleTextAttributes.shadowColor = TileGridColors::itemTitleShadowColor();
    itemTitleTextAttributes.foregroundColor = TileGridColors::itemTitleColor();
}

std::shared_ptr<TileGridItemLayout> TileGridItemLayout::defaultLayout()
{
    // A new object on each call, so the caller may change it without touching other cells'
    // layouts.
    return std::make_shared<TileGridItemLayout>();
}
