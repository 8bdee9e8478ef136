/*
 * Holds the look of a grid item as plain public values, which the constructor fills from the named
 * colours, and which are shared between owners by shared_ptr.
 */
#pragma once

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <memory>

// The grid's named colours.
namespace TileGridColors {
QColor itemBackgroundColor();
QColor itemBackgroundHoverColor();
QColor itemBackgroundSelectionColor();
QColor itemSelectionRingColor();
QColor itemTitleColor();
QColor itemTitleShadowColor();
QColor selectionFrameColor();
} // namespace TileGridColors

// The look of a grid item in one state (default, hover, selection).
class TileGridItemLayout
{
public:
    struct TitleTextAttributes
    {
        QFont font;
        QColor shadowColor;
        // In-class values here; the font and the two colours come from the layout's constructor.
        double shadowOffsetX = 0;
        double shadowOffsetY = -1;
        QColor foregroundColor;
        Qt::Alignment alignment = Qt::AlignHCenter;
    };

    TileGridItemLayout();
    static std::shared_ptr<TileGridItemLayout> defaultLayout();

    QColor backgroundColor;
    QColor selectionRingColor;
    // This and the two integers below have no initial value here, so any constructor must set
    // them.
    double selectionRingLineWidth;
    unsigned contentInset;
    unsigned itemBorderRadius;
    TitleTextAttributes itemTitleTextAttributes;
    qint32 visibleContentMask = 3;
};
