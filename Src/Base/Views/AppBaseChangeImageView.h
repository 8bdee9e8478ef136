#pragma once

#include <QtGui/QPixmap>
#include <QtWidgets/QLabel>

// An image view that swaps its picture on hover and press while changing is allowed.
class AppBaseChangeImageView : public QLabel
{
    Q_OBJECT
public:
    explicit AppBaseChangeImageView(QWidget* parent = nullptr);

    // Windows that stand for an interface file call this once built: the pointer tracking.
    void awakeFromNib() { m_tracking = true; }

    QPixmap image() const { return pixmap(); }
    void setImage(const QPixmap& image) { setPixmap(image); }
    QPixmap originImage() const { return m_originImage; }
    void setOriginImage(const QPixmap& image) { m_originImage = image; }
    QPixmap originAlternateImage() const { return m_originAlternateImage; }
    void setOriginAlternateImage(const QPixmap& image) { m_originAlternateImage = image; }
    QPixmap highlightImage() const { return m_highlightImage; }
    void setHighlightImage(const QPixmap& image) { m_highlightImage = image; }
    bool isCanchange() const { return m_isCanchange; }
    void setIsCanchange(bool on) { m_isCanchange = on; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPixmap m_originImage;
    QPixmap m_originAlternateImage;
    QPixmap m_highlightImage;
    QPixmap m_restoreImage;
    bool m_isCanchange = false;
    bool m_tracking = false;
};
