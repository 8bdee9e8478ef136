#pragma once

#include "Base/Views/AppImageView.h"

// One clickable picture of an avatar grid: rounded, framed in blue while the pointer is over
// it; a press reports the tile's number.
class GroupPhotoImg : public AppImageView
{
    Q_OBJECT
public:
    explicit GroupPhotoImg(QWidget* parent = nullptr);

    int imgTag() const { return m_imgTag; }
    void setImgTag(int tag) { m_imgTag = tag; }
    bool isHovered() const { return m_hovered; }

Q_SIGNALS:
    void GroupPhotoImgClick(int imgTag);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int m_imgTag = 0;
    bool m_hovered = false;
};

// The flipped document view of the avatar grids: it fills itself with its colour, when one is
// set.
class SelectPhoneView : public QWidget
{
    Q_OBJECT
public:
    explicit SelectPhoneView(QWidget* parent = nullptr) : QWidget(parent) {}
    void setBackgroundColor(const QColor& colour);
    QColor backgroundColor() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_colour;
};
