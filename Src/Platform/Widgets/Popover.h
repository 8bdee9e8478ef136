#pragma once

#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtWidgets/QWidget>

// A transient panel anchored to a rectangle of a view: a Qt::Popup window that closes on a
// click outside it, placed on the preferred side of the rectangle, or on the opposite side when
// the screen has no room there.
class Popover : public QWidget
{
    Q_OBJECT
public:
    enum class Edge { Top, Bottom, Left, Right };

    explicit Popover(QWidget* parent = nullptr);

    void setContentView(QWidget* content);
    QWidget* contentView() const { return m_content; }
    void setContentSize(const QSize& size);
    QSize contentSize() const { return m_contentSize; }

    // `rect` is in `view`'s coordinates; an empty rect means the view's bounds.
    void showRelativeToRect(const QRect& rect, QWidget* view, Edge preferredEdge);
    void performClose();
    bool isShown() const { return isVisible(); }

    // For popovers shown while the user goes on typing in the anchor view (completion lists):
    // the popover never takes the keyboard focus or the input method from that view, and a
    // click outside it still closes it. Call before the first show.
    void setKeepsKeyboardWithAnchor(bool keeps);
    bool keepsKeyboardWithAnchor() const { return m_keepsKeyboard; }

    // Where a popover of `size` goes next to `anchor` (global coordinates) inside `screen`.
    static QRect frameFor(const QRect& anchor, const QSize& size, Edge edge, const QRect& screen);

Q_SIGNALS:
    void didClose();

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_content;
    QSize m_contentSize{200, 150};
    bool m_closedSignalled = true;
    bool m_keepsKeyboard = false;
};
