#pragma once

#include "Frame/View/SelectContactCell.h"
#include "Search/KVXTableView.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>
#include <memory>
#include <variant>

class AppGroup;
class AppUser;
class QPushButton;

// One row of the picker's search results: a person, a group, or a more-row marker.
using SelectSearchRow = std::variant<std::shared_ptr<AppUser>, std::shared_ptr<AppGroup>, QString>;
using SelectSearchSection = QList<SelectSearchRow>;

// What the recipient picker answers to its search results.
class ClickSelectSearchCellDelegate
{
public:
    virtual ~ClickSelectSearchCellDelegate() = default;
    virtual bool isCanSelectUser() { return true; }
    virtual void didSearchSelectTableUser(const std::shared_ptr<AppUser>&) {}
    virtual void cancelSearchSelectTableUser(const std::shared_ptr<AppUser>&) {}
};

// The recipient picker's search results over its tabs: the sections "联系人" (at most five local
// hits, then a more-row that asks the platform's directory for pages of ten), "群组" and "讨论组"
// (five hits, then ten more per press of their more-rows). Rows carry the picker's check marks.
class SelectSearchView : public QWidget,
                         public selectContactCellDelegate,
                         private KVXTableViewDataSource,
                         private KVXTableViewDelegate
{
    Q_OBJECT
public:
    static const QString kContactMore;
    static const QString kGroupMore;
    static const QString kDiscussMore;
    static const QString kTipName;
    static constexpr int kPageSize = 10;

    explicit SelectSearchView(QWidget* parent = nullptr);
    ~SelectSearchView() override;

    // Shows a local result: sections of people or groups under their titles.
    void reloadWithArray(const QList<SelectSearchSection>& sections, const QStringList& titles,
                         const QString& searchStr);
    void setSelectedUsers(const QList<std::shared_ptr<AppUser>>& users) { selectedUsers = users; }
    void reloadData();
    // 1 from the contacts' more-row, 2 from the server button.
    void searchContactWithType(int type);
    void searchBtnClick();

    bool didSelectUser(const std::shared_ptr<AppUser>& user) override;
    void cancelSelectUser(const std::shared_ptr<AppUser>& user) override;

    // Not owned; an owner that goes away first sets none.
    void setDelegate(ClickSelectSearchCellDelegate* delegate) { m_delegate = delegate; }
    void setBackgroundColor(const QColor& color) { m_backgroundColor = color; }

    KVXTableView* tableView() const { return m_tableView; }
    QPushButton* tipsLab() const { return m_tipsLab; }
    QPushButton* searchBtn() const { return m_searchBtn; }
    const QList<SelectSearchSection>& data() const { return m_data; }
    const QStringList& titles() const { return m_titles; }
    int searchIndext() const { return m_searchIndext; }
    QString searchStr() const { return m_searchStr; }
    // The row (flat index of the table) a press at this section and row lands on; -1 if none.
    int flatRowOf(int section, int row);
    bool clickRow(int section, int row);

    QList<std::shared_ptr<AppUser>> selectedUsers;
    bool isShow = false;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void filterContentForSearchText(const QString& key);
    void revealMore(SelectSearchSection& section, const QList<std::shared_ptr<AppGroup>>& all,
                    qint64& shown, qint64& point, const QString& marker);
    int sectionTitled(const QString& title) const;

    qint64 tableViewNumberOfRowsInSection(KVXTableView*, qint64 section) override;
    qint64 numberOfSectionsInTableView(KVXTableView*) override { return m_data.size(); }
    bool tableViewHasHeaderViewForSection(KVXTableView*, qint64 section) override
    {
        return section >= 0 && section <= 3;
    }
    double tableViewHeightForHeaderViewForSection(KVXTableView*, qint64) override { return 35; }
    double tableViewHeightForRowAtIndexPath(KVXTableView*, const IndexPath& path) override;
    QWidget* tableViewViewForHeaderInSection(KVXTableView* table, qint64 section) override;
    QWidget* tableViewViewForIndexPath(KVXTableView* table, const IndexPath& path) override;
    bool tableViewShouldSelectRowAtIndexPath(KVXTableView*, const IndexPath& path) override;
    bool tableViewShouldSelectSection(KVXTableView*, qint64) override { return true; }

    KVXTableView* m_tableView = nullptr;
    QPushButton* m_tipsLab = nullptr;
    QPushButton* m_searchBtn = nullptr;
    ClickSelectSearchCellDelegate* m_delegate = nullptr;
    QColor m_backgroundColor = Qt::white;
    std::shared_ptr<AppUser> m_tipRecord;

    QList<SelectSearchSection> m_data;
    QStringList m_titles;
    QList<std::shared_ptr<AppUser>> m_allContactArray;
    QList<std::shared_ptr<AppGroup>> m_allGroupArray;
    QList<std::shared_ptr<AppGroup>> m_allDiscussGroupArray;
    bool m_isContact = false, m_isGroup = false, m_isDiscussGroup = false;
    bool m_isMoreContact = false, m_isMoreGroup = false, m_isMoreDiscussGroup = false;
    qint64 m_loadGroupCount = 0, m_loadDiscussGroupCount = 0;
    qint64 m_groupPoint = 0, m_discussGroupPoint = 0;
    QString m_searchStr;
    int m_searchIndext = 0;
    // Counts the keys shown; a directory answer for an older key or page is dropped.
    quint64 m_searchGeneration = 0;
    QHash<QString, std::shared_ptr<AppUser>> m_contactDic;
    QStringList m_contactOrder;
    QHash<QString, std::shared_ptr<AppUser>> m_friendDic;
};
