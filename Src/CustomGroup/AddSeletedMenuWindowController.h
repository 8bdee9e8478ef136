#pragma once

#include <QtWidgets/QWidget>

class AddSeletedMenuViewController;

// The create menu behind the "+" of the main window's search bar, one per process. It closes
// when a row is clicked or when it stops being the active window (a click anywhere else).
class AddSeletedMenuWindowController : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 130;
    static constexpr int kHeight = 2 * 26 + 8;

    static AddSeletedMenuWindowController& SharedInstance();
    // Offers the menu to the search bar's "+"; called once at start-up.
    static void install();

    AddSeletedMenuViewController* contentViewController() const { return m_content; }
    void closeWindow();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    AddSeletedMenuWindowController();

    AddSeletedMenuViewController* m_content = nullptr;
};
