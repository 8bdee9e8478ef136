/*
 * Measures a count badge and paints it as a pill with centred text. Measuring and drawing share
 * font() and text(), which keeps the measured size in step with what is painted.
 */
#include "Base/Views/BranchListBadgeCell.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPalette>

QFont BranchListBadgeCell::font()
{
    QFont bold = QGuiApplication::font();
    bold.setPixelSize(11);
    bold.setBold(true);
    return bold;
}

QString BranchListBadgeCell::text() const
{
    return QString::number(qint64(badgeValue));
}

QSize BranchListBadgeCell::cellSize() const
{
    const QFontMetrics metrics(font());
    // The text is centred, so the extra 10 pixels leave 5 on each side: a number 14 pixels wide
    // gives a badge 24 wide.
    return QSize(metrics.horizontalAdvance(text()) + 10, metrics.height());
}

QColor BranchListBadgeCell::fillColor(const Context& context) const
{
    // Highlight is tested first, so neither a hidden window nor a custom background changes the
    // white pill.
    if (highlighted)
        return Qt::white;
    if (!context.mainWindowVisible)
        return QColor(180, 180, 180);
    return backgroundColor.value_or(QColor(152, 168, 202));
}

QColor BranchListBadgeCell::textColorFor(const Context& context) const
{
    if (!highlighted)
        return textColor.value_or(Qt::white);
    if (context.mainWindowVisible && context.focusInList)
        return QGuiApplication::palette().color(QPalette::Highlight);
    return context.mainWindowVisible ? QColor(153, 169, 203) : QColor(170, 170, 170);
}

void BranchListBadgeCell::draw(QPainter& painter, const QRect& frame, const Context& context) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColor(context));
    // Half the height turns the ends into semicircles: a frame 14 pixels high gets a radius of 7.
    const double radius = frame.height() / 2.0;
    painter.drawRoundedRect(QRectF(frame), radius, radius);
    painter.setFont(font());
    painter.setPen(textColorFor(context));
    painter.drawText(frame, Qt::AlignCenter, text());
    painter.restore();
}
