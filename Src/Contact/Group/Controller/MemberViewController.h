#pragma once

#include "Base/Views/TileGridItem.h"
#include "Platform/Signal.h"
#include "Platform/Widgets/TileGrid.h"

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>

class AppError;
class AppGroup;
class AppUser;
class MemberGridViewItem;
class NotificationObservers;
class QLabel;
class QPushButton;
class QTimer;

// The member grid of a group page: every member as a tile (owner, admins, then online and offline
// members), the count, and the actions the user's role allows: invite, remove, hand the group
// over and appoint admins. Each operation goes through the server; roles and membership change
// here only after it confirms. The picks of the transfer and set-admin modes live in the grid,
// by JID, never on the shared member records.
//
// This is the contacts-side grid; the group details window's twin (GroupMemberInfoViewController)
// differs only in the admin notifications it posts and hears and in what follows a transfer.
class MemberViewController : public QWidget, public TileGridDataSource, public UserDelegate
{
    Q_OBJECT
public:
    enum class Mode { Browse, Delete, Transfer, SetAdmin };
    static constexpr int kAdminLimit = 5;

    explicit MemberViewController(QWidget* parent = nullptr);
    ~MemberViewController() override;

    void setIsOwner(bool on) { m_isOwner = on; }
    void setIsAdmin(bool on) { m_isAdmin = on; }
    bool isOwner() const { return m_isOwner; }
    bool isAdmin() const { return m_isAdmin; }
    void setMyGroup(const std::shared_ptr<AppGroup>& group) { m_myGroup = group; }
    std::shared_ptr<AppGroup> myGroup() const { return m_myGroup; }

    void refreshRemberListView(const QList<std::shared_ptr<AppUser>>& members);
    static QList<std::shared_ptr<AppUser>>
    sortArrayForOnline(const QList<std::shared_ptr<AppUser>>& members);

    const QList<std::shared_ptr<AppUser>>& data() const { return m_data; }
    const QList<std::shared_ptr<AppUser>>& transforArray() const { return m_transforArray; }
    bool isPicked(const std::shared_ptr<AppUser>& member) const;
    Mode mode() const { return m_mode; }
    bool isTransforOwner() const { return m_mode == Mode::Transfer; }
    bool isCustomGroup() const { return m_isCustomGroup; }
    bool isNotRefresh() const { return m_isNotRefresh; }
    int rightConstraint() const { return m_rightConstraint; }

    TileGrid* gridView() const { return m_gridView; }
    QLabel* numberTextField() const { return m_numberTextField; }
    QPushButton* addBtn() const { return m_addBtn; }
    QPushButton* deleteBtn() const { return m_deleteBtn; }
    QPushButton* finishBtn() const { return m_finishBtn; }
    QPushButton* cancleBtn() const { return m_cancleBtn; }
    QPushButton* inviteBtn() const { return m_inviteBtn; }
    QPushButton* transferBtn() const { return m_transferBtn; }
    QPushButton* setAdminBth() const { return m_setAdminBth; }
    MemberGridViewItem* tileAt(qint64 index) const;

    // The buttons' actions.
    void addAction();
    void inviteAction();
    void deleteAction();
    void transferAction();
    void setAdminAction();
    void finishAction();
    void cancleAction();
    // "NotReloadTable": refreshes only clear the picks for half a second.
    void notRefresh();
    void toRefresh();

    // Tile callbacks.
    void clickUserHead(qint64 index) override;
    void deleteUser(qint64 index) override;
    void seleteUser(qint64 index, TileGridItem* item) override;

    // The operations; each completion runs on the main thread while the grid lives.
    void deleteUserAction(const QString& memberJid, std::function<void(bool)> successBlock);
    void deliverCustomGroupWithUser(const std::shared_ptr<AppUser>& user,
                                    std::function<void(bool)> block);
    void setOwnerWhenFininsh(std::function<void(bool)> block);

    // The signed-in user's role in the grid's group from the cache as it is now: "owner",
    // "admin", "member", or "" when he is not listed.
    QString currentRole() const;

    qint64 gridViewNumberOfItemsInSection(TileGrid* gridView, qint64 section) override;
    TileGridItemBase* gridViewItemAtIndex(TileGrid* gridView, qint64 index,
                                          qint64 section) override;

protected:
    enum class Side { Contacts, Chat };
    MemberViewController(Side side, QWidget* parent);

    // What the grid does after a confirmed transfer.
    virtual void transferFinished();
    void refreshFromCache();
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void observe();
    void showBrowseButtons();
    void showModeButtons();
    void layoutButtons();
    void prepareTile(MemberGridViewItem* tile, const std::shared_ptr<AppUser>& member);
    void prepareVisibleTiles();
    void leaveMode();
    bool refuseWhenOffline();
    void pickAdminsAnew();
    void finishTransfer();
    void finishSetAdmin();
    void applyAdminPicks(const QSet<QString>& picked, std::function<void(bool)> block);
    QString ownAccount() const;

    Side m_side;
    std::shared_ptr<AppGroup> m_myGroup;
    bool m_isOwner = false;
    bool m_isAdmin = false;
    bool m_isCustomGroup = false;
    bool m_isNotRefresh = false;
    // Member events this grid sent for its own removals and has not heard back yet.
    int m_ownDeleteEchoes = 0;
    Mode m_mode = Mode::Browse;
    int m_rightConstraint = 85;
    QList<std::shared_ptr<AppUser>> m_data;
    QList<std::shared_ptr<AppUser>> m_transforArray;
    // The picks of a mode, by JID.
    QSet<QString> m_picked;
    QString m_preUser;
    std::shared_ptr<TileGridItemLayout> m_defaultLayout;
    std::shared_ptr<TileGridItemLayout> m_hoverLayout;
    std::shared_ptr<TileGridItemLayout> m_selectionLayout;

    TileGrid* m_gridView = nullptr;
    QLabel* m_numberTextField = nullptr;
    QPushButton* m_addBtn = nullptr;
    QPushButton* m_deleteBtn = nullptr;
    QPushButton* m_finishBtn = nullptr;
    QPushButton* m_cancleBtn = nullptr;
    QPushButton* m_inviteBtn = nullptr;
    QPushButton* m_transferBtn = nullptr;
    QPushButton* m_setAdminBth = nullptr;
    QTimer* m_notRefreshTimer = nullptr;
    NotificationObservers* m_observers = nullptr;
    Disposable m_deleteMemberSubscription;
};
