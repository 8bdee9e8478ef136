/*
 * Keeps one registration window for the process, shows it on each request for the shared instance,
 * and swaps it for the login window on close, hiding it so that the typed fields are still there
 * next time.
 */
#include "Register/RegisterWindowController.h"

#include "Login/LoginWindowController.h"
#include "Register/RegisterForm.h"
#include "Register/RegisterViewController.h"

RegisterWindowController& RegisterWindowController::shareInsdtance()
{
    static RegisterWindowController* controller = new RegisterWindowController;
    controller->showWindow();
    return *controller;
}

RegisterWindowController::RegisterWindowController()
{
    auto* window = new FormWindow;
    m_window = window;
    window->setObjectName(QStringLiteral("RegisterWindow"));
    window->setWindowTitle(QStringLiteral("注册"));
    m_pane = new RegisterViewController(window);
    window->setFixedSize(m_pane->size());
    windowDidLoad();
}

RegisterWindowController::~RegisterWindowController()
{
    // The window has no parent, so it is deleted here and takes the pane, its child, with it.
    delete m_window.data();
}

void RegisterWindowController::windowDidLoad()
{
    m_window->setUserCloseHandler([this] { toLoginWindow(); });
}

void RegisterWindowController::showWindow()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void RegisterWindowController::toLoginWindow()
{
    LoginWindowController& login = LoginWindowController::shareInsdtance();
    m_window->hide();
    login.showWindow();
}
