#pragma once

#include <QtWidgets/QWidget>

class SnipView;
class SnipWindowController;

// The borderless window over one screen, above every other window and outside the window
// manager's control. The pointer goes to the capture's manager in screen coordinates; Escape
// ends the capture.
class SnipWindow : public QWidget
{
    Q_OBJECT
public:
    explicit SnipWindow(SnipWindowController& controller);
    ~SnipWindow() override;

    SnipView* snipView() const { return m_snipView; }
    // Keyboard and pointer come here wherever they are, until the capture ends; retried while the
    // window is not yet shown on the screen.
    void grabInput();
    void releaseInput();
    bool hasGrabbedInput() const { return m_keyboardGrabbed && m_mouseGrabbed; }
    // The controller went away: nothing reaches it any more.
    void detach();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    SnipWindowController* m_controller;
    SnipView* m_snipView;
    bool m_keyboardGrabbed = false;
    bool m_mouseGrabbed = false;
    int m_grabAttempts = 0;
};
