#pragma once

#include "Base/Tools/UTPinYinHelper.h"
#include "Frame/View/SelectContactCell.h"
#include "Platform/Widgets/TableView.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QVariant>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>
#include <memory>

class AppUser;
class QLabel;
class QPushButton;

// What the create-group window answers to its contact search list.
class SearchContactDelegate
{
public:
    virtual ~SearchContactDelegate() = default;
    virtual void searchContactViewRemove() {}
    virtual void didSearchSelectUser(const std::shared_ptr<AppUser>&) {}
    virtual void cancelSearchSelectUser(const std::shared_ptr<AppUser>&) {}
    virtual bool isCanSelectUser() { return true; }
};

// Name matching of the contact searches: a person is a hit by the pinyin of his name or by the
// name containing the key (case and accents ignored), which is then coloured in his highlight.
namespace ContactSearchMatch {
// Case and accents left out, one UTF-16 unit per character where the text allows.
QString folded(const QString& text);
// Whether a key can match by pinyin (it holds no Chinese); asked once per search.
bool pinyinKey(const QString& key);
bool matchName(const std::shared_ptr<AppUser>& user, const QString& key, bool byPinyin);
// The same with the readings of his name kept from UTPinYinHelper::letterMask.
bool matchName(const std::shared_ptr<AppUser>& user, const QString& key, bool byPinyin,
               const UTPinYinHelper::PreparedName& readings);
bool matchPhone(const std::shared_ptr<AppUser>& user, const QString& key);
} // namespace ContactSearchMatch

// The people found by the create-group window's search field: a "联系人" section of at most five
// local hits and a more-row that searches the platform's directory a page of ten at a time.
class SearchContactView : public QWidget,
                          public selectContactCellDelegate,
                          private TableViewDataSource,
                          private TableViewDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 36;
    static constexpr int kPageSize = 10;

    // `otherFrame` is an area of the window (its coordinates) where a click closes the search.
    SearchContactView(const QRect& frame, const QRect& otherFrame, QWidget* parent = nullptr);
    ~SearchContactView() override;

    void reloadTableViewWithResultData(const QList<std::shared_ptr<AppUser>>& results,
                                       const QString& searchString);
    void reloadData();
    void setSelectType(qint64 type) { selectType = type; }
    void groupSearchBtnClick();
    void setViewDelegate(SearchContactDelegate* delegate) { m_viewDelegate = delegate; }

    bool didSelectUser(const std::shared_ptr<AppUser>& user) override;
    void cancelSelectUser(const std::shared_ptr<AppUser>& user) override;

    // The rows after the title row: users, possibly followed by the text "更多".
    const QList<QVariant>& resultData() const { return m_resultData; }
    QList<std::shared_ptr<AppUser>> resultUsers() const;
    bool hasMoreRow() const;
    int searchIndext() const { return m_searchIndext; }
    TableView* searchTable() const { return m_searchTable; }
    QLabel* showLabel() const { return m_showLabel; }
    QPushButton* searchBtn() const { return m_searchBtn; }
    void setBackgroundColor(const QColor& color) { m_backgroundColor = color; }

    QList<std::shared_ptr<AppUser>> ForeSelectedUsers;
    QList<std::shared_ptr<AppUser>> selectedUsers;
    qint64 selectType = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void filterContentForSearchText(const QString& text);
    void showEmptyTip(bool show);

    int numberOfRowsInTableView(TableView*) override;
    QWidget* tableViewViewForRow(TableView* table, int row) override;
    double tableViewHeightOfRow(TableView*, int) override { return kRowHeight; }
    bool tableViewShouldSelectRow(TableView*, int row) override;

    TableView* m_searchTable = nullptr;
    QLabel* m_showLabel = nullptr;
    QPushButton* m_searchBtn = nullptr;
    QRect m_otherFrame;
    QPointer<QWidget> m_watchedWindow;
    SearchContactDelegate* m_viewDelegate = nullptr;
    QList<QVariant> m_resultData;
    QList<std::shared_ptr<AppUser>> m_allResultData;
    QString m_searchStr;
    int m_searchIndext = 0;
    // Counts the texts shown; a directory answer for an older text or page is dropped.
    quint64 m_searchGeneration = 0;
    QHash<QString, std::shared_ptr<AppUser>> m_contactDic;
    QHash<QString, std::shared_ptr<AppUser>> m_friendDic;
    QColor m_backgroundColor = Qt::white;
};
