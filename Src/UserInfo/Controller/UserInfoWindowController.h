#pragma once

#include <QtCore/QPoint>
#include <QtWidgets/QWidget>

class PersonInfoViewController;
class QPushButton;

// The one person-card window of the process, opened by an account from avatar clicks, the
// conversation list's 查看资料 and the member lists. It has no system title bar: a drag anywhere
// moves it, never above the top of the screen's work area.
class UserInfoWindowController : public QWidget
{
    Q_OBJECT
public:
    // The window, made on first use; every call also brings it to the front.
    static UserInfoWindowController& shareInsdtance();
    // Registers the window as the opener of person cards, at start-up.
    static void install();

    // Shows the person with that account (profile id) or JID.
    void loadPersonInfoUser(const QString& accountOrJid);

    PersonInfoViewController* personInfo() const { return m_personInfo; }
    QPushButton* closeButton() const { return m_closeButton; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    UserInfoWindowController();

    PersonInfoViewController* m_personInfo = nullptr;
    QPushButton* m_closeButton = nullptr;
    QPoint m_initialLocation;
};
