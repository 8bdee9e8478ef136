#pragma once

#include "Register/RegisterForm.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

class RegisterViewController;

// The registration window, one for the process; closing it returns to the login window.
class RegisterWindowController : public QObject
{
    Q_OBJECT
public:
    // Made on first use; shows the window on every call.
    static RegisterWindowController& shareInsdtance();

    FormWindow* window() const { return m_window; }
    RegisterViewController* contentViewController() const { return m_pane; }
    void toLoginWindow();

    ~RegisterWindowController() override;

private:
    RegisterWindowController();
    void windowDidLoad();
    void showWindow();

    QPointer<FormWindow> m_window;
    RegisterViewController* m_pane = nullptr;
};
