#pragma once

#include <QtCore/QSize>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <optional>

class QPainter;
class QRect;

// Measures and draws a row's count badge: the number in bold on a pill.
class BranchListBadgeCell
{
public:
    std::optional<QColor> textColor;
    std::optional<QColor> backgroundColor;
    quint64 badgeValue = 0;
    bool highlighted = false;

    // Where it is drawn: whether the application's main window is showing, and whether the
    // keyboard focus is in the list that holds the badge.
    struct Context
    {
        bool mainWindowVisible = true;
        bool focusInList = false;
    };

    static QFont font();
    QString text() const;
    // The text's width + 10 by its height.
    QSize cellSize() const;
    QString accessibilityValue() const { return text(); }
    void draw(QPainter& painter, const QRect& frame, const Context& context) const;
    QColor fillColor(const Context& context) const;
    QColor textColorFor(const Context& context) const;
};
