/*
 * Shows one line of text with a borderless click area over it and a square close button at its
 * right, and passes clicks on to the delegate. configeAlert stores the text and id, and
 * layoutParts works out geometry and elision from the stored text, so a resize cuts the full
 * string afresh. The view does not hide itself on a click; that is left to the delegate, and
 * without one a click has no effect.
 */
#include "Message/Main/Controller/GroupAtAlertView.h"

#include "Base/Tools/AppBundle.h"
#include "Base/Views/AppButton.h"

#include <QtGui/QPainter>
#include <QtWidgets/QLabel>

GroupAtAlertView::GroupAtAlertView(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("groupAtAlertView"));
    m_textAtField = new QLabel(this);
    // Message content may contain markup; as plain text it is shown literally.
    m_textAtField->setTextFormat(Qt::PlainText);
    m_textAtField->setWordWrap(false);
    QFont font = m_textAtField->font();
    font.setPixelSize(14);
    m_textAtField->setFont(font);
    QPalette black = m_textAtField->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    m_textAtField->setPalette(black);
    m_textAtField->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_textButton = new AppButton(this);
    m_textButton->setBordered(false);
    m_textButton->setCursor(Qt::PointingHandCursor);
    m_textButton->addTarget([this](AppButton* sender) { showAtBtnDown(sender); });

    m_cancelButton = new AppButton(this);
    m_cancelButton->setBordered(false);
    m_cancelButton->setImage(
        QPixmap::fromImage(AppBundle::imageNamed(QStringLiteral("离线（普通状态）"))));
    m_cancelButton->addTarget([this](AppButton* sender) { cancelAtBtnDown(sender); });
    // Qt holds back the resize event of a widget that is not shown yet, so the parts are placed
    // explicitly as well.
    setGeometry(frame);
    layoutParts();
}

void GroupAtAlertView::configeAlert(const QString& text, qint64 msgId)
{
    m_msgId = msgId;
    m_text = text;
    layoutParts();
}

void GroupAtAlertView::showAtBtnDown(AppButton* sender)
{
    if (!m_delegate)
        return;
    // The tag holds what fits of the id; the delegate reads the full id from the banner.
    if (sender)
        sender->setTag(int(m_msgId));
    m_delegate->groupAtAlertShow(sender);
}

void GroupAtAlertView::cancelAtBtnDown(AppButton* sender)
{
    if (m_delegate)
        m_delegate->groupAtAlertCancel(sender);
}

void GroupAtAlertView::layoutParts()
{
    // A width of 400 leaves 370 for the text and puts the close button at x = 370; below 30 the
    // text width is held at 0.
    const int w = std::max(width() - kHeight, 0);
    m_textAtField->setGeometry(0, 5, w, 20);
    // One line, cut at its end.
    m_textAtField->setText(
        m_textAtField->fontMetrics().elidedText(m_text, Qt::ElideRight, std::max(w, 1)));
    m_textAtField->setToolTip(m_text);
    m_textButton->setGeometry(0, 0, w, kHeight);
    m_cancelButton->setGeometry(w, 0, kHeight, kHeight);
}

void GroupAtAlertView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

void GroupAtAlertView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(187, 249, 238));
}
