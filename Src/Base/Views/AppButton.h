#pragma once

#include <QtCore/QPointer>
#include <QtGui/QPixmap>
#include <QtWidgets/QAbstractButton>
#include <functional>

class ReMessageMenuDelegate;

// An image button with hover and pressed images, an expand/collapse mode and a chat-cell mode.
class AppButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit AppButton(QWidget* parent = nullptr);
    AppButton(const QRect& frame, QWidget* parent);

    // What shows now: the image, and the image while the button is held down. A checkable
    // button shows the alternate image while it is on.
    QPixmap image() const { return m_image; }
    void setImage(const QPixmap& image);
    QPixmap alternateImage() const { return m_alternateImage; }
    void setAlternateImage(const QPixmap& image);

    QPixmap originImage() const { return m_originImage; }
    void setOriginImage(const QPixmap& image) { m_originImage = image; }
    QPixmap originAlternateImage() const { return m_originAlternateImage; }
    void setOriginAlternateImage(const QPixmap& image) { m_originAlternateImage = image; }
    QPixmap highlightImage() const { return m_highlightImage; }
    void setHighlightImage(const QPixmap& image) { m_highlightImage = image; }

    bool changeImageOnMouse() const { return m_changeImageOnMouse; }
    void setChangeImageOnMouse(bool on) { m_changeImageOnMouse = on; }
    bool isClickChangeOnMouse() const { return m_isClickChangeOnMouse; }
    void setIsClickChangeOnMouse(bool on) { m_isClickChangeOnMouse = on; }
    bool isSpreed() const { return m_isSpreed; }
    void setIsSpreed(bool spread) { m_isSpreed = spread; }
    bool isChatBtn() const { return m_isChatBtn; }
    void setIsChatBtn(bool on) { m_isChatBtn = on; }
    qint64 rowTag() const { return m_rowTag; }
    void setRowTag(qint64 row) { m_rowTag = row; }
    void setReMessageDelegate(ReMessageMenuDelegate* delegate);
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    // 1 shows, 0 hides the button while it keeps its place.
    double alphaValue() const { return m_alpha; }
    void setAlphaValue(double alpha);
    // No border, or one only while the pointer is inside.
    void setBordered(bool bordered) { m_bordered = bordered; }
    void setShowsBorderOnlyWhileMouseInside(bool on) { m_borderOnlyInside = on; }

    void addTarget(std::function<void(AppButton*)> action);
    // Back to the resting look.
    void setUpOriginImage();
    // The action of a message menu's items: reports the item's tag and this button's row.
    void chatBtn(int itemTag);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap m_image;
    QPixmap m_alternateImage;
    QPixmap m_originImage;
    QPixmap m_originAlternateImage;
    QPixmap m_highlightImage;
    // What the hover code last installed; empty until a hover happened.
    QPixmap m_currentNormalImage;
    QPixmap m_currentAlternateImage;
    bool m_hoverSlotsFilled = false;
    bool m_changeImageOnMouse = false;
    bool m_isClickChangeOnMouse = false;
    bool m_isSpreed = false;
    bool m_isChatBtn = false;
    qint64 m_rowTag = 0;
    int m_tag = 0;
    double m_alpha = 1;
    bool m_bordered = true;
    bool m_borderOnlyInside = false;
    bool m_mouseInside = false;
    ReMessageMenuDelegate* m_delegate = nullptr;
    QPointer<QObject> m_delegateGuard;
    bool m_delegateIsObject = false;
};
