#pragma once

#include "Platform/Signal.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <memory>

class AppBaseChangeImageView;
class AppButton;
class AppGroup;
class AppImageView;
class AppUser;
class GroupQRCodeViewController;
class MainSideButton;
class MemberViewController;
class NotificationObservers;
class QLabel;
class QPushButton;
class QStackedWidget;
class SetGroupNameWindowController;
class SetOwnerViewController;
class SetViewContrller;

// What both group pages share: the header (avatar, name, rename and avatar buttons for the owner
// and admins), the three tabs (members, the settings of the user's role, the QR code), the role
// decision and the refresh on the group's events. The contacts-side page (GroupInfoViewController)
// and the group details window's page (GroupDetailsViewController) differ where their twin says.
class GroupInfoPage : public QWidget
{
    Q_OBJECT
public:
    enum Tab { MembersTab = 1, SettingsTab = 2, QRCodeTab = 3 };
    ~GroupInfoPage() override;

    std::shared_ptr<AppGroup> shownGroup() const { return m_group; }
    // The role decided at the last showing: "owner", "admin", "member", or "" when the user was
    // not among the cached members.
    QString decidedRole() const { return m_role; }

    AppImageView* groupImageView() const { return m_groupImageView; }
    QLabel* nameLabel() const { return m_nameLabel; }
    MainSideButton* changeButton() const { return m_changeButton; }
    AppButton* changeGroupPhotoBtn() const { return m_changeGroupPhotoBtn; }
    AppBaseChangeImageView* changeImageView() const { return m_changeImageView; }
    QPushButton* memberBtn() const { return m_tabButtons[0]; }
    QPushButton* settingBtn() const { return m_tabButtons[1]; }
    QPushButton* QRCodeBtn() const { return m_tabButtons[2]; }
    QLabel* memberImg() const { return m_tabImages[0]; }
    QLabel* settingImg() const { return m_tabImages[1]; }
    QLabel* codeImg() const { return m_tabImages[2]; }
    QStackedWidget* tabView() const { return m_tabView; }
    QStackedWidget* setTabView() const { return m_setTabView; }
    int currentTab() const { return m_currentTab; }

    MemberViewController* memberViewController() const { return m_memberViewController; }
    SetOwnerViewController* ownerSettings() const { return m_ownerSettings; }
    SetViewContrller* memberSettings() const { return m_memberSettings; }
    GroupQRCodeViewController* groupQRCodeViewController() const
    {
        return m_groupQRCodeViewController;
    }
    SetGroupNameWindowController* groupNameCtr() const { return m_groupNameCtr; }

    void clickButton(int tag);
    void changeGroupName();
    void showChangeGroupPhoto();
    void closeLogin();
    void judgementIsOwner(const QList<std::shared_ptr<AppUser>>& members);
    void isShowGroupQRCodeVCWithGroup(const std::shared_ptr<AppGroup>& group);
    void updateGroupNameAndChangeGroupNameButtonFrame();

protected:
    enum class Side { Contacts, Chat };
    GroupInfoPage(Side side, QWidget* parent);

    // Shows the group anew (refresh: / getInfo:).
    virtual void showGroup(const std::shared_ptr<AppGroup>& group) = 0;
    // The group was dissolved or the user is no longer in it.
    virtual void groupGone() = 0;
    // Extra controls that follow the QR visibility (the contacts page's share button).
    virtual void setShareVisible(bool) {}

    void loadAvatar();
    void handToMemberGrid(const QList<std::shared_ptr<AppUser>>& members);
    QList<std::shared_ptr<AppUser>> cachedMembers() const;
    // The height the tabs leave at the bottom for the page's own controls.
    void setBottomMargin(int height);
    void resizeEvent(QResizeEvent* event) override;

    Side m_side;
    std::shared_ptr<AppGroup> m_group;

private:
    void build();
    void observe();
    void layoutPage();
    void refreshName();
    void refreshCodeVC();
    void checkStillMember();
    MemberViewController* makeMemberGrid();
    SetOwnerViewController* makeOwnerSettings();
    SetViewContrller* makeMemberSettings();

    QString m_role;
    int m_currentTab = MembersTab;
    int m_bottomMargin = 0;
    AppImageView* m_groupImageView = nullptr;
    AppBaseChangeImageView* m_changeImageView = nullptr;
    AppButton* m_changeGroupPhotoBtn = nullptr;
    QWidget* m_nameBox = nullptr;
    QLabel* m_nameLabel = nullptr;
    MainSideButton* m_changeButton = nullptr;
    QPushButton* m_tabButtons[3] = {};
    QLabel* m_tabImages[3] = {};
    QStackedWidget* m_tabView = nullptr;
    QStackedWidget* m_setTabView = nullptr;
    MemberViewController* m_memberViewController = nullptr;
    SetOwnerViewController* m_ownerSettings = nullptr;
    SetViewContrller* m_memberSettings = nullptr;
    GroupQRCodeViewController* m_groupQRCodeViewController = nullptr;
    // A window of its own, owned by the page.
    SetGroupNameWindowController* m_groupNameCtr = nullptr;
    NotificationObservers* m_observers = nullptr;
    Disposable m_memberSubscription;
    Disposable m_groupsSubscription;
};
