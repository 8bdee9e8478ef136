#pragma once

#include <QtWidgets/QAbstractButton>

// A text link whose colour follows the pointer.
class NRButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit NRButton(QWidget* parent = nullptr);

    static QColor restingColor();
    static QColor hoverColor();
    static QColor pressedColor();

    // Windows that stand for an interface file call this once built: the resting colour and the
    // pointer tracking.
    void awakeFromNib();
    // The title in this colour and the 12-pixel system font.
    void setAttributedStringColor(const QColor& color);
    QColor titleColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_tracking = false;
};
