#pragma once

#include "Search/KVXTableView.h"
#include "Search/SearchItem.h"

#include <QtCore/QMap>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>

class AppUser;
class NBUserBase;
class QPushButton;
class AppPhoneUser;

// Told which result a single click chose.
class ClickSearchCellDelegate
{
public:
    virtual ~ClickSearchCellDelegate() = default;
    virtual void didClickSearchCell(const std::shared_ptr<NBUserBase>&) {}
};

// The panel under the search field with the results of the global search: five rows of each
// kind and a "more" row that shows further rows, ten at a time, from the local results or, for
// people, from the server's profile search. A double click (or Return) opens the conversation.
class SearchView : public QWidget, public KVXTableViewDataSource, public KVXTableViewDelegate
{
    Q_OBJECT
public:
    explicit SearchView(QWidget* parent = nullptr);
    ~SearchView() override;

    // The nickname of the row offered when no person matched locally.
    static QString serverRowText();

    // Shows a new search result: sections of records with their titles.
    void reloadWithArray(const QList<QList<std::shared_ptr<NBUserBase>>>& sections,
                         const QStringList& titles, const QString& text);

    qint64 numberOfSectionsInTableView(KVXTableView* tableView) override;
    qint64 tableViewNumberOfRowsInSection(KVXTableView* tableView, qint64 section) override;
    bool tableViewHasHeaderViewForSection(KVXTableView* tableView, qint64 section) override;
    double tableViewHeightForRowAtIndexPath(KVXTableView* tableView,
                                            const IndexPath& path) override;
    double tableViewHeightForHeaderViewForSection(KVXTableView* tableView, qint64 section) override;
    QWidget* tableViewViewForHeaderInSection(KVXTableView* tableView, qint64 section) override;
    QWidget* tableViewViewForIndexPath(KVXTableView* tableView, const IndexPath& path) override;
    bool tableViewShouldSelectRowAtIndexPath(KVXTableView* tableView,
                                             const IndexPath& path) override;
    bool tableViewShouldSelectSection(KVXTableView* tableView, qint64 section) override;

    // 1 from the people "more" row, 2 from the button.
    void searchContactWithType(int type);
    // Rebuilds the people after a server reply: matching friends and every server result.
    void filterContentForSearchText(const QString& text);
    void searchBtnClick();
    void doubleClickToConversation();
    void sendRequestLoadDataWithPhoneUser(const std::shared_ptr<AppPhoneUser>& phoneUser,
                                          std::function<void(bool)> block);

    // Forgets what the previous account's searches gathered.
    void clearAccountData();

    KVXTableView* tableView = nullptr;
    QPushButton* tipsLab = nullptr;
    QPushButton* searchBtn = nullptr;
    QString searchStr;
    QList<QList<std::shared_ptr<NBUserBase>>> dataArray;
    QStringList titleArray;
    QList<QList<SearchItem>> data;
    QList<SearchItem> allContactArray;
    QList<SearchItem> allGroupArray;
    QList<SearchItem> allDiscussGroupArray;
    QList<SearchItem> allPhoneUserArray;
    QMap<QString, std::shared_ptr<AppUser>> contactDic;
    QMap<QString, std::shared_ptr<AppUser>> friendDic;
    qint32 searchIndext = 0;
    bool isContact = false, isGroup = false, isDiscussGroup = false, isPhoneUser = false;
    bool isMoreContact = false, isMoreGroup = false, isMoreDiscussGroup = false,
         isMorePhoneUser = false;
    qint64 loadGroupCount = 0, loadDiscussGroupCount = 0, loadPhoneUserCount = 0;
    qint64 groupPoint = 0, discussGroupPoint = 0, phoneUserPoint = 0;
    qint64 loadContactCount = 0, contactPoint = 0;
    std::optional<IndexPath> myIndexPath;
    bool isShow = false;
    bool isDoubleClik = false;
    // Not owned.
    ClickSearchCellDelegate* searchClickDelegate = nullptr;
    std::optional<QColor> backgroundColor;

    std::shared_ptr<AppUser> serverRow() const { return m_serverRow; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct LocalKind
    {
        QList<SearchItem>* all;
        qint64* loadCount;
        qint64* point;
        QString marker;
    };

    std::optional<LocalKind> localKindOf(const QString& marker);
    void showMoreLocal(qint64 section, const LocalKind& kind);
    void reloadLater();
    void openConversation(const QString& jid, bool chat);
    void placeTips();
    void serverReply(int type, bool ok, const QList<std::shared_ptr<AppUser>>& users);

    std::shared_ptr<AppUser> m_serverRow;
    quint64 m_logOutObserver = 0;
    // Advanced by every reload, so that a server reply for an older search is dropped.
    quint64 m_generation = 0;
};
