#pragma once

#include <QtWidgets/QWidget>

// A separator: a light grey line along the bottom edge.
class AppLineView : public QWidget
{
    Q_OBJECT
public:
    explicit AppLineView(QWidget* parent = nullptr);

    static QColor lineColor();

protected:
    void paintEvent(QPaintEvent* event) override;
};
