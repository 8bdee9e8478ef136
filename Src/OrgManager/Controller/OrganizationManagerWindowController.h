#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

class OrganizationManagerViewController;
class QWidget;

// The organisation manager: one window with the add-friend, search-organisation and
// create-organisation tabs. Each request for the manager makes a new controller with its own
// window and pages.
class OrganizationManagerWindowController : public QObject
{
    Q_OBJECT
public:
    static constexpr int kWidth = 460;
    static constexpr int kHeight = 480;

    OrganizationManagerWindowController();
    ~OrganizationManagerWindowController() override;

    QWidget* window() const { return m_window; }
    OrganizationManagerViewController* contentViewController() const;

    void showWindow();
    // Shows the window modal over `above`'s window until it closes: that window takes no input
    // meanwhile, while the person card the add-friend page opens stays usable.
    void runModal(QWidget* above);
    // Closes the window of the button.
    void close(QWidget* sender);

private:
    QPointer<QWidget> m_window;
    QPointer<OrganizationManagerViewController> m_content;
};
