/*
 * Builds one picker row from two labels, asking the layout builder first and making by hand
 * whichever label it did not deliver. The labels thus exist before setCount runs, while the
 * background is painted only once a valid color has been set.
 */
#include "AtCellView.h"

#include "Base/Views/LayoutItemBuilder.h"

#include <QtGui/QPainter>
#include <QtWidgets/QLabel>

AtCellView::AtCellView(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    setGeometry(frame);
    QList<QWidget*> controls;
    LayoutItemBuilder::createControls(
        this, controls,
        {QStringLiteral("label;0;%1;%2;20;;default;12;72,72,72,1;left").arg(0).arg(100),
         QStringLiteral("label;48;%1;%2;20;;default;12;72,72,72,1;left").arg(0).arg(70)},
        nullptr);
    // Exactly two controls are taken, in item order; otherwise both pointers stay null and the
    // fallbacks below apply.
    if (controls.size() == 2) {
        nameLable = qobject_cast<QLabel*>(controls[0]);
        remainCount = qobject_cast<QLabel*>(controls[1]);
    }
    // The builder makes its labels from these items; a missing one would leave rows blank.
    if (!nameLable) {
        nameLable = new QLabel(this);
        nameLable->setGeometry(0, 0, 100, 20);
    }
    if (!remainCount) {
        remainCount = new QLabel(this);
        remainCount->setGeometry(48, 0, 70, 20);
    }
    // The labels let mouse events through to the row beneath them.
    for (QLabel* label : {nameLable, remainCount})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AtCellView::setCount(qint64 count)
{
    m_count = count;
    remainCount->setText(QStringLiteral("(剩余%1次)").arg(count));
}

void AtCellView::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    update();
}

void AtCellView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!m_backgroundColor.isValid())
        return;
    QPainter painter(this);
    painter.fillRect(rect(), m_backgroundColor);
}
