#pragma once

#include "Base/Views/AppView.h"

class QPushButton;

// The new-user guide laid over the main window after a new profile is completed. The rest of
// the overlay is clear; dragging it moves the window, and its button takes it away.
class GuidePageView : public AppView
{
    Q_OBJECT
public:
    explicit GuidePageView(QWidget* parent = nullptr);

    QPushButton* closeButton() const { return m_closeButton; }
    void remove();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The frames below in the view's own coordinates, measured from its lower left.
    QRect fromBottomLeft(int x, int y, int width, int height) const;

    QPushButton* m_closeButton = nullptr;
};
