#pragma once

#include <QtGui/QPixmap>
#include <QtWidgets/QAbstractButton>

// An image button of the side bar and the settings pages: its image, the image while it is on,
// and another image while the pointer is over it.
class MainSideButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit MainSideButton(QWidget* parent = nullptr);

    void awakeFromNib();

    QPixmap image() const { return m_image; }
    void setImage(const QPixmap& image);
    QPixmap alternateImage() const { return m_alternateImage; }
    void setAlternateImage(const QPixmap& image);

    bool changeImageOnMouse() const { return m_changeImageOnMouse; }
    void setChangeImageOnMouse(bool on) { m_changeImageOnMouse = on; }
    QPixmap mouseEnteredImage() const { return m_mouseEnteredImage; }
    void setMouseEnteredImage(const QPixmap& image) { m_mouseEnteredImage = image; }
    QPixmap normalImage() const { return m_normalImage; }
    bool isMouseInside() const { return m_inside; }

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPixmap shownImage() const;

    QPixmap m_image;
    QPixmap m_alternateImage;
    QPixmap m_mouseEnteredImage;
    QPixmap m_normalImage;
    bool m_changeImageOnMouse = false;
    bool m_inside = false;
    int m_tag = 0;
};
