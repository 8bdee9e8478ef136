#pragma once

#include "Base/Tools/UTPinYinHelper.h"
#include "Frame/Controller/SearchContactView.h"
#include "Frame/Controller/SelectFriendViewController.h"
#include "Frame/Controller/SelectOrgMemberViewController.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>
#include <memory>
#include <vector>

class AppGroup;
class AppImageView;
class AppUser;
class AppView;
class MainSideButton;
class NotificationObservers;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class SetGroupChoiceTable;

// The content of the create-group and invite window: the organisation and friends tabs, the
// search field with its result list over the tabs, and the chosen members with the create
// button. One choice is kept in step in all of them. Modes: 0 a new discussion group, 2 invite
// into a discussion or department group, 6 a new custom group, 7 invite into a custom group.
class SetGroupViewController : public QWidget,
                               public selectOrgMemberTableDelegate,
                               public selectContactTableDelegate,
                               public SearchContactDelegate
{
    Q_OBJECT
public:
    static constexpr int kWidth = 500;
    static constexpr int kHeight = 484;
    static constexpr int kHeadHeight = 64;
    static constexpr int kLeftWidth = 252;

    explicit SetGroupViewController(QWidget* parent = nullptr);
    ~SetGroupViewController() override;

    void setType(int type);
    int type() const { return m_type; }

    bool isCanSelectUser() override;
    void didSelectOrgTableUser(const std::shared_ptr<AppUser>& user) override;
    void didSelectTableUser(const std::shared_ptr<AppUser>& user) override;
    void didSearchSelectUser(const std::shared_ptr<AppUser>& user) override;
    void cancelSelectOrgTableUser(const std::shared_ptr<AppUser>& user) override;
    void cancelSelectTableUser(const std::shared_ptr<AppUser>& user) override;
    void cancelSearchSelectUser(const std::shared_ptr<AppUser>& user) override;
    void searchContactViewRemove() override;

    void contactRemoveUser(const std::shared_ptr<AppUser>& user);
    void reloadGroupLocalContactData();
    // The side button of a tab (0 the organisation, 1 the friends).
    void btnClick(int tag);
    void createGroup();
    void closeWindow();
    std::shared_ptr<AppUser> findUser(const std::shared_ptr<AppUser>& user) const;
    void judgementStatus();
    // The search field's text changed.
    void searchTextChanged(const QString& text);

    // Each time the window is shown and each time it goes away.
    void viewWillAppear();
    void viewDidDisappear();

    QList<std::shared_ptr<AppUser>> ForeSelectedUsers;
    QList<std::shared_ptr<AppUser>> selectedUsers;
    QList<std::shared_ptr<AppUser>> listContacts;
    // The cached people by profile id: the directory cache's own snapshot, shared rather than
    // copied; records of other kinds and the user himself are passed over when searching.
    QMap<QString, std::shared_ptr<AppUser>> contactDic;
    QList<std::shared_ptr<AppUser>> contactResult;
    qint64 auditType = 0;
    QString customGroupName;

    SelectOrgMemberViewController* orgVC = nullptr;
    SelectFriendViewController* friendVC = nullptr;
    SetGroupChoiceTable* setGroupChoiceTable = nullptr;
    SearchContactView* searchShowView() const { return m_searchShowView; }
    QLineEdit* searchTextField = nullptr;
    QPushButton* creatBtn = nullptr;
    QStackedWidget* selectTabView = nullptr;
    MainSideButton* orgBtn = nullptr;
    MainSideButton* friendBtn = nullptr;
    AppView* headView = nullptr;
    AppView* choiceView = nullptr;
    QLabel* titleLabel = nullptr;
    QPushButton* closeButton = nullptr;
    AppImageView* searchBarView = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pick(const std::shared_ptr<AppUser>& user, bool fromFriends);
    void unpick(const std::shared_ptr<AppUser>& user, bool fromFriends);
    void removeEverywhere(const std::shared_ptr<AppUser>& entry, bool reloadFriends);
    void laySearchList();
    void filterLocally(const QString& text);
    void setSearchBarImage(const QString& name);

    std::unique_ptr<NotificationObservers> m_observers;
    QPointer<SearchContactView> m_searchShowView;
    MainSideButton* m_previousBtn = nullptr;
    QRect m_searchTagRect;
    // The last text searched and its hits: a text that extends it is looked for among them. Each
    // hit has the index of its entry in m_letters, or -1 when it was not read then.
    QString m_lastSearch;
    QList<std::shared_ptr<AppUser>> m_lastHits;
    std::vector<int> m_lastHitLetters;
    // The snapshot's people with the letters their names can match (UTPinYinHelper::letterMask)
    // and a sketch of their Chinese characters, read in short slices while the window waits for
    // typing; a search passes over a name lacking one of the key's letters or characters. Those
    // not read yet are matched in full.
    struct Letters
    {
        std::shared_ptr<AppUser> user;
        QString name;
        quint64 mask = 0;
        UTPinYinHelper::PreparedName readings;
    };
    void readLetters();
    std::vector<Letters> m_letters;
    QMap<QString, std::shared_ptr<AppUser>>::const_iterator m_lettersNext;
    QTimer* m_lettersTimer = nullptr;
    int m_type = 0;
};
