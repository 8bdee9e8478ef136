#include "Platform/Widgets/Popover.h"

#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kGap = 4;

QRect placed(const QRect& anchor, const QSize& size, Popover::Edge edge)
{
    const QPoint centre(anchor.left() + anchor.width() / 2, anchor.top() + anchor.height() / 2);
    switch (edge) {
    case Popover::Edge::Top:
        return QRect(QPoint(centre.x() - size.width() / 2, anchor.top() - kGap - size.height()),
                     size);
    case Popover::Edge::Bottom:
        return QRect(QPoint(centre.x() - size.width() / 2, anchor.bottom() + 1 + kGap), size);
    case Popover::Edge::Left:
        return QRect(QPoint(anchor.left() - kGap - size.width(), centre.y() - size.height() / 2),
                     size);
    case Popover::Edge::Right:
        return QRect(QPoint(anchor.right() + 1 + kGap, centre.y() - size.height() / 2), size);
    }
    return QRect(anchor.topLeft(), size);
}

Popover::Edge opposite(Popover::Edge edge)
{
    switch (edge) {
    case Popover::Edge::Top:
        return Popover::Edge::Bottom;
    case Popover::Edge::Bottom:
        return Popover::Edge::Top;
    case Popover::Edge::Left:
        return Popover::Edge::Right;
    case Popover::Edge::Right:
        return Popover::Edge::Left;
    }
    return edge;
}

} // namespace

Popover::Popover(QWidget* parent) : QWidget(parent, Qt::Popup)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void Popover::setContentView(QWidget* content)
{
    if (m_content == content)
        return;
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    if (content)
        layout()->addWidget(content);
}

void Popover::setContentSize(const QSize& size)
{
    m_contentSize = size;
    if (isVisible())
        resize(size);
}

QRect Popover::frameFor(const QRect& anchor, const QSize& size, Edge edge, const QRect& screen)
{
    QRect frame = placed(anchor, size, edge);
    if (!screen.isEmpty() && !screen.contains(frame)) {
        const QRect flipped = placed(anchor, size, opposite(edge));
        if (screen.contains(flipped))
            frame = flipped;
    }
    if (!screen.isEmpty()) {
        frame.moveLeft(std::clamp(frame.left(), screen.left(),
                                  std::max(screen.left(), screen.right() + 1 - size.width())));
        frame.moveTop(std::clamp(frame.top(), screen.top(),
                                 std::max(screen.top(), screen.bottom() + 1 - size.height())));
    }
    return frame;
}

void Popover::showRelativeToRect(const QRect& rect, QWidget* view, Edge preferredEdge)
{
    if (!view)
        return;
    const QRect local = rect.isEmpty() ? view->rect() : rect;
    const QRect anchor(view->mapToGlobal(local.topLeft()), local.size());
    QScreen* screen = view->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    setGeometry(frameFor(anchor, m_contentSize, preferredEdge, available));
    m_closedSignalled = false;
    show();
}

void Popover::performClose()
{
    close();
}

void Popover::setKeepsKeyboardWithAnchor(bool keeps)
{
    if (m_keepsKeyboard == keeps)
        return;
    m_keepsKeyboard = keeps;
    // A Qt::Popup grabs the keyboard; a tool tip window floats above the anchor's window without
    // ever becoming the focus window, so typing and composition stay in the anchor view.
    setWindowFlags(keeps ? Qt::ToolTip | Qt::FramelessWindowHint : Qt::Popup);
    setAttribute(Qt::WA_ShowWithoutActivating, keeps);
    setFocusPolicy(keeps ? Qt::NoFocus : Qt::StrongFocus);
}

void Popover::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_keepsKeyboard)
        qApp->installEventFilter(this);
}

bool Popover::eventFilter(QObject* watched, QEvent* event)
{
    if (m_keepsKeyboard && event->type() == QEvent::MouseButtonPress && isVisible()) {
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() != this)
            close();
    }
    return QWidget::eventFilter(watched, event);
}

void Popover::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_keepsKeyboard)
        qApp->removeEventFilter(this);
    if (!m_closedSignalled) {
        m_closedSignalled = true;
        Q_EMIT didClose();
    }
}
