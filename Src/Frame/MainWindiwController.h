#pragma once

#include "Frame/MainWindow.h"
#include <QtCore/QObject>

#include <QtCore/QPointer>

class NotificationObservers;
class QWidget;
class ViewController;

// The one main window, made on first use and kept for the process; other windows and sheets
// are placed over it.
class MainWindiwController : public QObject
{
    Q_OBJECT
public:
    static MainWindiwController& shareInsdtance();
    ~MainWindiwController() override;

    MainWindow* window() const { return m_window; }
    ViewController* contentViewController() const { return m_content; }

    void windowDidLoad();
    // Shows the window with the signed-in user's name in its title and brings it forward.
    void showWindow();
    void hiddenBtn();
    // The alert that the local data was damaged and is fetched again, once, over the shown window.
    void showLocalDataNotice();
    void showBtn();
    bool titleButtonsEnabled() const { return m_titleButtonsEnabled; }

    // "<name> - Tessel": the nickname, else the phone number, else the product name alone.
    static QString titleForUser(const QString& nickName, const QString& phone);
    static QString diskFullText();
    // The data folder or the store refuses writes: which folder and why.
    static QString writeFaultText(const QString& folder, const QString& reason);

private:
    MainWindiwController();
    void setTitleButtonsEnabled(bool enabled);
    // The store's disk is full: told over the window once it shows.
    void tellDiskFullWhenShown();
    void tellWriteFaultWhenShown();

    QPointer<MainWindow> m_window;
    ViewController* m_content = nullptr;
    NotificationObservers* m_observers = nullptr;
    bool m_titleButtonsEnabled = true;
    bool m_diskFullUntold = false;
    bool m_writeFaultUntold = false;
};
