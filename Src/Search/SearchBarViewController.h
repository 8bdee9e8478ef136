#pragma once

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>

class AppButton;
class AppGroup;
class AppImageView;
class AppPhoneUser;
class AppUser;
class NBUserBase;
class QLineEdit;
class SearchView;
class showSearchDelegate;

// The search field at the head of the conversation column: gathers the searchable local data
// (people of the directory cache, groups, phone-book contacts), matches the typed text by pinyin
// and as plain text, and hands the result sections to the results panel. The store is read off
// the main thread; a search that ran before the read finished runs again when it lands.
class SearchBarViewController : public QWidget
{
    Q_OBJECT
public:
    static SearchBarViewController& sharedInstance();

    explicit SearchBarViewController(QWidget* parent = nullptr);
    ~SearchBarViewController() override;

    static constexpr int kWidth = 250;
    static constexpr int kHeight = 65;

    void loadLocalData();
    void reloadLocalContactData();
    void getRelationFromServer();
    void controlTextDidBeginEditing();
    void controlTextDidChange();
    void controlTextDidEndEditing();
    void updataSearch(const QString& text);
    void filterContentForSearchText(const QString& text);
    // The "+" button: shows the add menu next to the results panel.
    void setAction();
    // Where the add menu's window goes (its top left, screen coordinates).
    static QPoint addMenuOrigin(const QRect& mainWindowFrame, int searchViewHeight,
                                const QSize& menuSize);
    // Forgets the previous account's people, groups and contacts.
    void clearAccountData();

    QMap<QString, std::shared_ptr<AppUser>> contactDic;
    QList<std::shared_ptr<AppGroup>> deptGroupArray;
    QList<std::shared_ptr<AppGroup>> discussGroupArray;
    QList<std::shared_ptr<AppPhoneUser>> phoneUserData;
    QList<std::shared_ptr<AppUser>> contactResult;
    QList<std::shared_ptr<AppGroup>> deptGroupResult;
    QList<std::shared_ptr<AppGroup>> discussGroupResult;
    QMap<QString, std::shared_ptr<AppPhoneUser>> phoneBookResultDic;
    QList<QList<std::shared_ptr<NBUserBase>>> resultsData;
    QStringList sectionTitleArray;
    bool isBeginEdit = false;
    bool isShowSearchView = false;
    // Not owned.
    showSearchDelegate* showDelegate = nullptr;
    QLineEdit* searchBar = nullptr;
    AppImageView* searchBarView = nullptr;
    AppButton* setGroupButton = nullptr;
    QPointer<SearchView> searchView;
    // The add menu of the group-creation windows, taken from the provider on first use; shown by
    // the "+" button.
    QPointer<QWidget> addSeletedMenuWindowController;
    // Where the "+" button's menu comes from; registered once at start-up by the menu. Without
    // one the button stays hidden.
    static void setAddMenuProvider(std::function<QWidget*()> provider);

    // True while a read of the store's groups and contacts is under way.
    bool isLoadingStore() const { return m_storeLoading; }

Q_SIGNALS:
    // The store's groups and contacts were read again.
    void localDataLoaded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct StoreData;
    void viewDidLoad();
    void loadStoreData();
    void storeDataLoaded(const StoreData& loaded);
    void setFieldImage(bool selected);

    QList<quint64> m_observers;
    bool m_storeLoading = false;
    bool m_storeDirty = false;
    quint64 m_accountGeneration = 0;
    bool m_relationInFlight = false;
    bool m_relationLoaded = false;
    qint64 m_relationRetryAtMs = 0;
};
