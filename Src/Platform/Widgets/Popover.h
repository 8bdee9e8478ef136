#pragma once

#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtGui/QPainterPath>
#include <QtWidgets/QWidget>

// A transient panel anchored to a rectangle of a view: a Qt::Popup window that closes on a
// click outside it, placed on the preferred side of the rectangle, or on the opposite side when
// the screen has no room there. It draws the frame of the desktop's popups around its content: a
// rounded border, an arrow pointing at the rectangle, and a soft shadow where a compositor shows
// one (without one the window is cut to the frame's shape and a darker border stands for it).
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

    struct Placement
    {
        QRect frame;     // the window, in global coordinates
        Edge edge;       // the side of the anchor it is on, after a flip
        QPoint arrowTip; // in window coordinates
        QRect content;   // the content view, in window coordinates
    };
    // Where a popover with content of `size` goes next to `anchor` (global coordinates) inside
    // `screen`, its frame `shadow` pixels wide beyond the border.
    static Placement placementFor(const QRect& anchor, const QSize& size, Edge edge,
                                  const QRect& screen, int shadow);
    const Placement& placement() const { return m_placement; }
    static constexpr int kBorder = 1;
    static constexpr int kArrowHeight = 8;
    static constexpr int kArrowWidth = 18;
    static constexpr int kRadius = 6;
    static constexpr int kShadow = 8;

Q_SIGNALS:
    void didClose();

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The frame's outline through the middle of the border's pixels; `covering` its outer edge,
    // for a mask that keeps every pixel of the border.
    QPainterPath framePath(bool covering = false) const;
    void applyPlacement(const Placement& placement);

    QPointer<QWidget> m_content;
    Placement m_placement;
    bool m_composited = true;
    QSize m_contentSize{200, 150};
    bool m_closedSignalled = true;
    bool m_keepsKeyboard = false;
};
