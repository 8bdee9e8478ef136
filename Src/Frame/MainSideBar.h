#pragma once

#include "Base/Views/AppView.h"

#include <QtCore/QPointer>

class AppImageView;
class MainSideBarDelegate;
class MainSideButton;
class NotificationObservers;

// The dark bar at the left of the main window: the user's avatar, the message and contacts
// buttons.
class MainSideBar : public AppView
{
    Q_OBJECT
public:
    static constexpr int kWidth = 70;

    explicit MainSideBar(QWidget* parent = nullptr);
    ~MainSideBar() override;

    void awakeFromNib();
    void btnClick(MainSideButton* button);
    void changeHeadImg();
    // The signed-in user's avatar, by the set-up's rule; at every sign-in, as the side bar is
    // made only once.
    void loadUserHead();
    // The avatar's click: the signed-in user's own profile.
    void setMineInfoBtnDown();

    AppImageView* headImageView() const { return m_headImageView; }
    MainSideButton* messageBtn() const { return m_messageBtn; }
    MainSideButton* groupBtn() const { return m_groupBtn; }
    MainSideButton* previousBtn() const { return m_previousBtn; }
    void setPreviousBtn(MainSideButton* button) { m_previousBtn = button; }
    MainSideBarDelegate* delegate() const { return m_delegate; }
    void setDelegate(MainSideBarDelegate* delegate) { m_delegate = delegate; }

    // The placeholder the avatar shows for a user's portrait and sex; empty for none.
    static QString placeholderFor(const QString& portrait, int sex);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppImageView* m_headImageView;
    MainSideButton* m_messageBtn;
    MainSideButton* m_groupBtn;
    QPointer<MainSideButton> m_previousBtn;
    MainSideBarDelegate* m_delegate = nullptr;
    NotificationObservers* m_observers;
};
