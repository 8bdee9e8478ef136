#pragma once

#include <QtCore/QList>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>

class AppUser;
class SelectPersonViewController;

// The recipient picker's window ("SelectPersonWindowControllerID"), made once and kept for the
// process; each opening configures its content for a mode. Its confirm and cancel buttons close
// it, and the window manager's close counts as the cancel.
class SelectPersonWindowController : public QWidget
{
    Q_OBJECT
public:
    // The single window with its content set up for the mode; not shown.
    static SelectPersonWindowController& sharedInstanceType(qint64 type);
    // Registers the picker's opener; called once at start-up.
    static void install();

    // Opens the picker in a mode over a window; `confirmed` gets the choice at each confirmation.
    void openOver(qint64 type, QWidget* above,
                  std::function<void(const QList<std::shared_ptr<AppUser>>&)> confirmed);

    SelectPersonViewController* contentViewController() const { return m_content; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    explicit SelectPersonWindowController();
    void placeOver(QWidget* above);

    SelectPersonViewController* m_content = nullptr;
};
