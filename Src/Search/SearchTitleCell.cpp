/*
 * Draws a section header as a filled strip with one label. The label's frame is measured from the
 * bottom edge, so it is converted with the current height both when a title is set and when the
 * header is resized.
 */
#include "Search/SearchTitleCell.h"

#include "Base/Tools/LayoutItem.h"

#include <QtGui/QPainter>
#include <QtWidgets/QLabel>

namespace {

// Lower-left origin, as the header lays it out.
const QRectF kTitleFrame(5, 5, 200, 20);

} // namespace

SearchTitleCell::SearchTitleCell(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    setGeometry(frame);
    titleLab = new QLabel(this);
    titleLab->setFrameShape(QFrame::NoFrame);
    titleLab->setTextInteractionFlags(Qt::NoTextInteraction);
    // The label stands on the header's own fill.
    titleLab->setAttribute(Qt::WA_TranslucentBackground);
    titleLab->setStyleSheet(QStringLiteral("background: transparent;"));
}

// Static, so the header's colour can be read without creating one.
QColor SearchTitleCell::backgroundColor()
{
    return QColor(211, 217, 225);
}

void SearchTitleCell::showDateWithTitle(const QString& title)
{
    // A table may hand back a used header, so text and position are both set again here.
    titleLab->setText(title);
    titleLab->setGeometry(LayoutItem::toTopLeft(kTitleFrame, height()).toRect());
}

void SearchTitleCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColor());
}

void SearchTitleCell::resizeEvent(QResizeEvent*)
{
    // The converted position depends on the height, so a resize makes the old one stale.
    titleLab->setGeometry(LayoutItem::toTopLeft(kTitleFrame, height()).toRect());
}
