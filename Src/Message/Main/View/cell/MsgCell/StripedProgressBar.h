#pragma once

#include <QtWidgets/QWidget>

// A determinate bar drawn with stripes; its fill is a value from 0 to 1 (others are clamped).
class StripedProgressBar : public QWidget
{
    Q_OBJECT
public:
    explicit StripedProgressBar(QWidget* parent = nullptr);

    double doubleValue() const { return m_value; }
    void setDoubleValue(double value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_value = 0;
};
