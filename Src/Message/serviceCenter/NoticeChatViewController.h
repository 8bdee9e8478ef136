#pragma once

#include "Message/Main/Controller/ChatBaseViewController.h"
#include "Message/Main/View/HeaderCell.h"
#include "Message/Main/View/RefreshDelegate.h"
#include "Message/Main/View/cell/MsgCell/RNotificationCell.h"
#include "Platform/Widgets/TableView.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <memory>

class AppView;
class MessageClipView;
class MessageTable;
class NBNoticeCenterViewModel;
class NBNotifyMsg;
class NotificationObservers;
class QLabel;
struct Notification;

// The page of the reliable-notice centre: a header bar over the received notices, oldest at
// the top, under a load-more row. No input pane. The notices come from the notice-centre view
// model and from arrivals while the page exists; the centre is the open conversation while the
// page shows, which is how the server learns that the user read them.
class NoticeChatViewController : public ChatBaseViewController,
                                 public TableViewDataSource,
                                 public TableViewDelegate,
                                 public RNotificationCellDelegate,
                                 public RefreshDelegate
{
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 65;
    static constexpr int kContinueLoadMs = 3000;
    static constexpr int kHeaderRowHeight = 15;

    explicit NoticeChatViewController(QWidget* parent = nullptr);
    ~NoticeChatViewController() override;

    void loadData(const std::shared_ptr<AppUser>& user) override;

    int numberOfRowsInTableView(TableView* tableView) override;
    double tableViewHeightOfRow(TableView* tableView, int row) override;
    QWidget* tableViewViewForRow(TableView* tableView, int row) override;
    bool tableViewShouldSelectRow(TableView*, int) override { return false; }

    void refreshHistoryMessage() override;
    void rNotificationCellClickUserHead(long long row) override;
    void updataInsertData(const Notification& note);
    void newRNCome(const Notification& note);
    void continueLoad();

    NBNoticeCenterViewModel* viewModel();
    AppView* headerView() const { return m_headerView; }
    MessageTable* tableView() const { return m_tableView; }
    MessageClipView* clipView() const { return m_clipView; }
    HeaderCell* cell() const { return m_cell.data(); }
    std::shared_ptr<AppUser> user() const { return m_user; }
    // Newest first.
    const QList<std::shared_ptr<NBNotifyMsg>>& RNotices() const { return m_RNotices; }
    bool isLoadMoreData() const { return m_isLoadMoreData; }
    // The notice a row shows (row 1 the oldest loaded), none for the load-more row.
    std::shared_ptr<NBNotifyMsg> noticeAtRow(long long row) const;

    // Scales the page's fixed delay (the re-arm after a pull) for tests.
    static void setDelayScaleForTesting(double scale);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void reloadAndScrollTo(int row);
    void registerCentre(int action);

    AppView* m_headerView = nullptr;
    QLabel* m_nameLabel = nullptr;
    MessageTable* m_tableView = nullptr;
    MessageClipView* m_clipView = nullptr;
    QPointer<HeaderCell> m_cell;
    std::shared_ptr<AppUser> m_user;
    std::unique_ptr<NBNoticeCenterViewModel> m_viewModel;
    QList<std::shared_ptr<NBNotifyMsg>> m_RNotices;
    bool m_isLoadMoreData = true;
    bool m_registered = false;
    QString m_registeredProfile;
    NotificationObservers* m_observers = nullptr;
};
