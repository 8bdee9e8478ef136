/*
 * Draws the header row of a list section: an arrow for open or closed, the name, and a count
 * placed right behind the name. CellControls builds the controls from text specs, and showUserData
 * fills them from a node. The open state is kept in m_isSpread, which showUserData copies from the
 * node and setSpreadWithTreeNodeInfo flips.
 */
#include "Contact/ListHeaderCellView.h"

#include "Base/Model/ListNode.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLineView.h"
#include "Contact/CellControls.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QLabel>

namespace {

int headerLabelWidth()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the width falls back to 1280 - 40 = 1240.
    return (screen ? screen->geometry().width() : 1280) - 40;
}

} // namespace

ListHeaderCellView::ListHeaderCellView(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    setGeometry(frame);
    const QString w = QString::number(headerLabelWidth());
    listControls =
        CellControls::build(this, {QStringLiteral("img;10;13;10;10;收起图标"),
                                   QStringLiteral("label;20;10;") + w +
                                       QStringLiteral(";20;;default;12;10,10,10,1;left"),
                                   QStringLiteral("label;56;15;") + w +
                                       QStringLiteral(";20;;default;12;143,143,148,1;left")});
    // The indexes follow the order of the specs above. value() gives null past the end and the
    // cast gives null for another type, hence the null checks before these are used.
    arrowView = qobject_cast<AppImageView*>(listControls.value(0));
    nameLabel = qobject_cast<QLabel*>(listControls.value(1));
    numLabel = qobject_cast<QLabel*>(listControls.value(2));
    m_line = new AppLineView(this);
    m_line->setGeometry(0, 33, width(), 2);
}

void ListHeaderCellView::setBackgroundColor(std::optional<QColor> color)
{
    m_backgroundColor = color;
    // paintEvent reads the colour, so a repaint has to be asked for; no colour leaves the
    // background unpainted.
    update();
}

void ListHeaderCellView::showArrow()
{
    if (arrowView)
        arrowView->setImage(CellControls::image(m_isSpread ? QStringLiteral("展开图标")
                                                           : QStringLiteral("收起图标")));
}

void ListHeaderCellView::showUserData(const std::shared_ptr<ListNode>& node)
{
    m_node = node;
    m_isSpread = node && node->isSpread;
    showArrow();
    if (!nameLabel || !numLabel)
        return;
    const QString name = node ? node->name : QString();
    nameLabel->setText(name);
    numLabel->setText(QStringLiteral("(%1)").arg(node ? node->orderNum : 0));
    const int w = CellControls::textWidth(nameLabel, name);
    const QRect label = nameLabel->geometry();
    // The count follows the text, not the label's full width. With a label at 20 that is 1240
    // wide, a 60 pixel name puts it at 20 + 60 + 2 = 82; a name wider than the label puts it at
    // the label's end, 1260.
    const int left = w > label.width() ? label.left() + label.width() : label.left() + w + 2;
    numLabel->setGeometry(left, label.top() - 2, 100, 20);
}

void ListHeaderCellView::setSpreadWithTreeNodeInfo(const std::shared_ptr<ListNode>&)
{
    // Flips just the header's own flag and ignores the node; the next showUserData takes the
    // node's state again.
    m_isSpread = !m_isSpread;
    showArrow();
}

void ListHeaderCellView::paintEvent(QPaintEvent*)
{
    if (!m_backgroundColor)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), *m_backgroundColor);
}

void ListHeaderCellView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The line spans the header, so its width follows each resize while its top and height stay
    // fixed.
    m_line->setGeometry(0, 33, width(), 2);
}
