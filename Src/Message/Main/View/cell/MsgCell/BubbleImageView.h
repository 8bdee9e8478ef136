#pragma once

#include "Base/Views/AppImageView.h"

#include <QtCore/QMargins>

// The bubble behind a message: its picture stretched to the view's size by nine parts, so that
// the picture always follows the bubble's current size.
class BubbleImageView : public AppImageView
{
    Q_OBJECT
public:
    // The insets every message cell keeps: top 15, left 20, bottom 15, right 15.
    static QMargins cellInsets() { return QMargins(20, 15, 15, 15); }

    explicit BubbleImageView(QWidget* parent = nullptr);

    QPixmap bubbleImage() const { return m_bubble; }
    void setBubbleImage(const QPixmap& image, const QMargins& insets = cellInsets());

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_bubble;
    QMargins m_insets;
};
