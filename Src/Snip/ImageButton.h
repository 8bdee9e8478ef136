#pragma once

#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>
#include <functional>

// A picture that acts at once when the mouse is pressed on it: no highlight, no tracking.
class ImageButton : public QWidget
{
    Q_OBJECT
public:
    explicit ImageButton(const QPixmap& image, QWidget* parent = nullptr);

    void setImage(const QPixmap& image);
    const QPixmap& image() const { return m_image; }
    qint64 tag() const { return m_tag; }
    void setTag(qint64 tag) { m_tag = tag; }
    std::function<void(ImageButton*)> action;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_image;
    qint64 m_tag = 0;
};
