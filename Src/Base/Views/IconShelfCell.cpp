/*
 * Holds one picture with its selection state and paints both; the setters that affect painting
 * store the value and ask for a repaint. The grid sets index and selection, and calls
 * prepareForReuse() before a cell shows another item.
 */
#include "Base/Views/IconShelfCell.h"

#include <QtGui/QPainter>

IconShelfCell::IconShelfCell(const QString& reuseIdentifier, QWidget* parent)
    : QWidget(parent), m_identifier(reuseIdentifier)
{}

void IconShelfCell::setImage(const QImage& image)
{
    m_image = image;
    update();
}

QString IconShelfCell::imageName() const
{
    return m_image.text(QStringLiteral("name"));
}

void IconShelfCell::setSelectionColor(const QColor& color)
{
    m_selectionColor = color;
    update();
}

void IconShelfCell::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

void IconShelfCell::setHovering(bool hovering)
{
    m_hovering = hovering;
    update();
}

void IconShelfCell::setDrawSelection(bool draw)
{
    m_drawSelection = draw;
    update();
}

// The selection colour, the index and `emotion` keep their old values, so whoever reuses the cell
// has to set those that matter.
void IconShelfCell::prepareForReuse()
{
    m_selected = false;
    m_drawSelection = true;
    m_hovering = false;
    m_image = QImage();
    update();
}

void IconShelfCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_image.isNull()) {
        QSizeF size = m_image.size();
        // Both steps keep the proportions and never enlarge: in a 32 by 32 cell, 64 by 48 becomes
        // 32 by 24, and 20 by 100 becomes 6.4 by 32.
        if (size.width() > width())
            size = QSizeF(width(), size.height() * width() / size.width());
        if (size.height() > height())
            size = QSizeF(size.width() * height() / size.height(), height());
        QRectF target(QPointF(), size);
        target.moveCenter(QRectF(rect()).center());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_image);
    }
    if (m_selected && m_drawSelection) {
        painter.setPen(QPen(m_selectionColor, 4));
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on the cell's edge, so about 2 of its 4 pixels fall inside and show.
        painter.drawRect(QRectF(rect()));
    }
}
