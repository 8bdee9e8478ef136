#pragma once

#include <QtWidgets/QWidget>

class SetUpCustomGroupViewController;

// The custom-group form's window (380 x 180), made once and shown again from its reset state.
class SetUpCustomGroupWindowController : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 380;
    static constexpr int kHeight = 180;

    static SetUpCustomGroupWindowController& shared();

    // Centred on the main window, or only brought forward while it is already up.
    void showCentred();
    // The close button: the main window's grey cover goes with the form.
    void closeCustomGroupWindow();

    SetUpCustomGroupViewController* contentViewController() const { return m_content; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    explicit SetUpCustomGroupWindowController(QWidget* parent);

    SetUpCustomGroupViewController* m_content = nullptr;
};
