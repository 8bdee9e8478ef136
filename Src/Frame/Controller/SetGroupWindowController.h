#pragma once

#include <QtCore/QList>
#include <QtWidgets/QWidget>
#include <memory>

class AppGroup;
class AppUser;
class SetGroupViewController;

// The create-group and invite window ("SetWindow", 500 x 484), kept once and configured again by
// each opener, placed centred over the main window.
class SetGroupWindowController : public QWidget
{
    Q_OBJECT
public:
    static SetGroupWindowController& shareInsdtance();
    // Registers the window's opener; called once at start-up.
    static void install();

    // Configures the window for a mode in the openers' order and shows it.
    void showWithType(int type, const QList<std::shared_ptr<AppUser>>& foreSelected,
                      const std::shared_ptr<AppGroup>& group);

    SetGroupViewController* contentViewController() const { return m_content; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The window system's close is the close button's: the main window's cover goes with it.
    void closeEvent(QCloseEvent* event) override;

private:
    explicit SetGroupWindowController(QWidget* parent);
    void place();

    SetGroupViewController* m_content = nullptr;
};
