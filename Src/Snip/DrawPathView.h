#pragma once

#include <QtWidgets/QWidget>

class SnipWindowController;

// The annotations over the selection: the finished shapes and the one being dragged, in red.
class DrawPathView : public QWidget
{
    Q_OBJECT
public:
    DrawPathView(const SnipWindowController& controller, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const SnipWindowController& m_controller;
};
