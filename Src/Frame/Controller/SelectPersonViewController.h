#pragma once

#include "Base/Tools/UTPinYinHelper.h"
#include "Frame/Controller/SelectFriendViewController.h"
#include "Frame/Controller/SelectGroupListViewController.h"
#include "Frame/Controller/SelectOrgMemberViewController.h"
#include "Frame/Controller/SelectSessionViewController.h"
#include "Frame/View/SPSiwtchTabView.h"
#include "Frame/View/SelectSearchView.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppGroup;
class AppImageView;
class AppUser;
class AppView;
class MainSideButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

// The recipient picker's content: the search box, the tab bar and the tabs (mode 0: recent
// conversations, organisation, friends and groups, one recipient; mode 1: organisation and
// friends, several), and the confirm and cancel buttons. Every tab and the search results report
// their picks here; the choice is kept in step in all of them.
class SelectPersonViewController : public QWidget,
                                   public SPSiwtchTabViewDelegate,
                                   public selectOrgMemberTableDelegate,
                                   public selectSessionTableDelegate,
                                   public selectContactTableDelegate,
                                   public groupSelectTableDelegate,
                                   public ClickSelectSearchCellDelegate
{
    Q_OBJECT
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 520;
    static constexpr int kMaxSearchLength = 50;

    explicit SelectPersonViewController(QWidget* parent = nullptr);
    ~SelectPersonViewController() override;

    void setSelectWithType(qint64 type);
    // The live choice, in the order of picking.
    const QList<std::shared_ptr<AppUser>>& getSelectedUsers() const { return selectedItems; }
    // Run once per confirmation, before the picker closes and forgets the choice.
    void setConfirmSubject(std::function<void()> subject) { confirmSubject = std::move(subject); }

    void addSelectObject(const std::shared_ptr<AppUser>& record, int type);
    void removeSelectObject(const std::shared_ptr<AppUser>& record, int type);
    void reloadOtherTableView(int type);
    void confirmButtonDown();
    void cancelBtnDown();
    void clearData();
    // The search field's text changed (typed or pasted).
    void controlTextDidChange(const QString& text);
    void filterContentForSearchText(const QString& key);

    void SPSwitchBtnDown(QAbstractButton* button) override;
    bool isCanSelectUser() override { return selectedType < 2; }
    void didSessionSelectTableUser(const std::shared_ptr<AppUser>& u) override
    {
        addSelectObject(u, 0);
    }
    void cancelSessionSelectTableUser(const std::shared_ptr<AppUser>& u) override
    {
        removeSelectObject(u, 0);
    }
    void didSelectOrgTableUser(const std::shared_ptr<AppUser>& u) override
    {
        addSelectObject(u, 1);
    }
    void cancelSelectOrgTableUser(const std::shared_ptr<AppUser>& u) override
    {
        removeSelectObject(u, 1);
    }
    void didSelectTableUser(const std::shared_ptr<AppUser>& u) override { addSelectObject(u, 2); }
    void cancelSelectTableUser(const std::shared_ptr<AppUser>& u) override
    {
        removeSelectObject(u, 2);
    }
    void didGroupListSelectTableGroup(const std::shared_ptr<AppUser>& u) override
    {
        addSelectObject(u, 3);
    }
    void cancelGroupListSelectTableGroup(const std::shared_ptr<AppUser>& u) override
    {
        removeSelectObject(u, 3);
    }
    void didSearchSelectTableUser(const std::shared_ptr<AppUser>& u) override
    {
        addSelectObject(u, 4);
    }
    void cancelSearchSelectTableUser(const std::shared_ptr<AppUser>& u) override
    {
        removeSelectObject(u, 4);
    }

    qint64 selectedType = 0;
    QList<std::shared_ptr<AppUser>> selectedItems;
    QList<std::shared_ptr<AppUser>> sessionItems;
    QList<std::shared_ptr<AppUser>> friendItems;
    std::function<void()> confirmSubject;

    SelectSessionViewController* sessionVC = nullptr;
    SelectOrgMemberViewController* orgVC = nullptr;
    SelectFriendViewController* friendVC = nullptr;
    SelectGroupListViewController* groupVC = nullptr;
    MainSideButton* sessionBtn = nullptr;
    MainSideButton* orgBtn = nullptr;
    MainSideButton* friendBtn = nullptr;
    MainSideButton* groupBtn = nullptr;

    AppView* searchBackView = nullptr;
    AppImageView* searchBar = nullptr;
    QLineEdit* searchTextFiled = nullptr;
    SPSiwtchTabView* switchBackView = nullptr;
    QStackedWidget* selectTabView = nullptr;
    QPushButton* confirmButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QLabel* personNumLabel = nullptr;
    SelectSearchView* searchShowView = nullptr;

    // The search sources: the cached records by profile id, taken at each opening (people other
    // than the user are searched).
    QMap<QString, std::shared_ptr<AppUser>> contactDic;
    QList<std::shared_ptr<AppUser>> contactResult;
    QList<std::shared_ptr<AppGroup>> deptGroupResult;
    QList<std::shared_ptr<AppGroup>> discussGroupResult;
    QList<SelectSearchSection> resultsData;
    QStringList sectionTitleArray;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void initDatawithType(qint64 type);
    void configureSwitchTabViewBtnType(qint64 type);
    void layTabs(qint64 type);
    void placeTab(QWidget* tab, int item);
    void fillFriendsTab();
    void showOrgTreeIfShown();
    void readLetters();
    void syncChoiceLists();
    void setSearchShown(bool shown);
    void redrawLists();

    QList<QWidget*> m_tabItems;
    // The last key searched and its groups: a key that extends it is looked for among them.
    QString m_lastKey;
    QList<std::shared_ptr<AppGroup>> m_lastDept;
    QList<std::shared_ptr<AppGroup>> m_lastDiscuss;
    QString m_myProfileId;
    QList<std::shared_ptr<AppUser>> m_lastPeople;
    bool m_lastPeopleComplete = false;
    bool m_hasLastHits = false;
    bool m_redrawPending = false;
    bool m_orgTreeStale = false;
    // The letters each person's name can match (UTPinYinHelper::letterMask), by record, kept
    // across openings and read in short slices after each: a search passes over a name that
    // lacks one of the key's letters. A name changed since it was read is matched in full.
    // Each with the readings of the name, handed back to the matcher.
    struct PickerLetters
    {
        QString name;
        quint32 mask = 0;
        UTPinYinHelper::PreparedName readings;
    };
    QHash<const AppUser*, PickerLetters> m_letters;
    // The people of the last opening in the directory's order with their letters as read, made
    // by the same walk: a search then reads one array instead of the directory and the letters.
    struct PickerPerson
    {
        const std::shared_ptr<AppUser>* user = nullptr;
        // None for a record that was not a person then.
        std::optional<PickerLetters> letters;
        // The name's first character, case-folded; none for an empty name.
        std::optional<QChar> lead;
    };
    std::vector<PickerPerson> m_people;
    QMap<QString, std::shared_ptr<AppUser>>::const_iterator m_lettersNext;
    class QTimer* m_lettersTimer = nullptr;
};
