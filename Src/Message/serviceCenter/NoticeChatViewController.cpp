/*
 * Shows received notices in a table and keeps them in m_RNotices, newest first, while the rows run
 * oldest first below a load-more row. The list changes in three ways: loadData replaces it,
 * refreshHistoryMessage merges in older pages, and newRNCome adds an arrival. Each way ends in
 * reloadAndScrollTo. Results from the view model are applied on the main queue, after a check that
 * the page still exists. loadData also registers the conversation with the server, and hiding the
 * page withdraws it.
 */
#include "Message/serviceCenter/NoticeChatViewController.h"

#include "Base/Model/AppUser.h"
#include "Base/Model/NBNotifyMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/ProfileWindows.h"
#include "Base/Tools/TextMeasure.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppView.h"
#include "Frame/NotificationObservers.h"
#include "Message/Main/View/HeaderCell.h"
#include "Message/Main/View/MessageClipView.h"
#include "Message/Main/View/MessageTable.h"
#include "Message/Main/View/cell/MsgCell/ProgressIndicator.h"
#include "Message/Main/ViewModel/NBNoticeCenterViewModel.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QSet>
#include <QtCore/QTimer>

#include <QtWidgets/QLabel>
#include <algorithm>

namespace {

const QString kNoticeCellId = QStringLiteral("ChatRNoticeCell");

// One value shared by all pages; setDelayScaleForTesting writes through the returned reference.
double& noticePageDelayScale()
{
    static double scale = 1.0;
    return scale;
}

// The loaded pages and the notices shown, each sequence once, newest first.
QList<NBNotifyMsgPtr> mergedNotices(const QList<NBNotifyMsgPtr>& loaded,
                                    const QList<NBNotifyMsgPtr>& shown)
{
    QList<NBNotifyMsgPtr> merged;
    QSet<qint64> seen;
    // The loaded list goes first, so its object is kept when both lists hold a sequence. Loaded 9,
    // 8, 7 and shown 10, 9 give 10, 9, 8, 7 after the sort.
    for (const QList<NBNotifyMsgPtr>* list : {&loaded, &shown}) {
        for (const NBNotifyMsgPtr& notice : *list) {
            if (notice && !seen.contains(notice->msgId.load())) {
                seen.insert(notice->msgId.load());
                merged.append(notice);
            }
        }
    }
    std::stable_sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) {
        return a->msgId.load() > b->msgId.load();
    });
    return merged;
}

} // namespace

NoticeChatViewController::NoticeChatViewController(QWidget* parent)
    : ChatBaseViewController(QStringLiteral("noticeChat"), parent, OwnLayout{})
{
    m_headerView = new AppView(this);
    m_headerView->setObjectName(QStringLiteral("headerView"));
    m_headerView->setBackgroundColor(QColor(242, 242, 242));
    m_nameLabel = new QLabel(m_headerView);
    m_nameLabel->setObjectName(QStringLiteral("nameLabel"));
    m_nameLabel->setTextFormat(Qt::PlainText);
    m_nameLabel->setAlignment(Qt::AlignCenter);
    QFont font = TextMeasure::systemFont(20);
    m_nameLabel->setFont(font);
    QPalette palette = m_nameLabel->palette();
    palette.setColor(QPalette::WindowText, QColor(72, 72, 72));
    m_nameLabel->setPalette(palette);
    setPageParts(m_nameLabel, nullptr);

    m_tableView = new MessageTable(this);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_tableView->setAllowsEmptySelection(true);
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);
    m_clipView = new MessageClipView(m_tableView, MessageClipView::Notice);

    // Made after the table, because newRNCome reloads it.
    m_observers = new NotificationObservers(this);
    m_observers->observe(QStringLiteral("pullToRefresh"),
                         [this](const Notification& note) { updataInsertData(note); });
    m_observers->observe(QStringLiteral("RecieveXMPPNewMsg"),
                         [this](const Notification& note) { newRNCome(note); });
}

NoticeChatViewController::~NoticeChatViewController()
{
    // The observers go first, so that no notification reaches a page being torn down. Header row
    // and table are then told to forget the page, as they may outlive this destructor and would
    // call into an object that is gone.
    delete m_observers;
    if (m_cell)
        m_cell->setRefreshDelegate(nullptr);
    m_tableView->setDataSource(nullptr);
    m_tableView->setDelegate(nullptr);
}

void NoticeChatViewController::setDelayScaleForTesting(double scale)
{
    noticePageDelayScale() = scale;
}

// Null until loadData has been given a user, so callers must test the result.
NBNoticeCenterViewModel* NoticeChatViewController::viewModel()
{
    // Made once, for the first peer given, with the received notices.
    if (!m_viewModel && m_user)
        m_viewModel = std::make_unique<NBNoticeCenterViewModel>(m_user, NBNotifyMsg::Received);
    return m_viewModel.get();
}

void NoticeChatViewController::resizeEvent(QResizeEvent* event)
{
    ChatBaseViewController::resizeEvent(event);
    m_headerView->setGeometry(0, 0, width(), kHeaderHeight);
    // The name sits at 65 - 25 - 30 = 10 from the top and ends 25 above the table.
    m_nameLabel->setGeometry(0, kHeaderHeight - 25 - 30, width(), 30);
    m_tableView->setGeometry(0, kHeaderHeight, width(), std::max(0, height() - kHeaderHeight));
}

void NoticeChatViewController::loadData(const std::shared_ptr<AppUser>& user)
{
    if (!user)
        return;
    m_isLoadMoreData = true;
    m_user = user;
    XMPPManager::sharedInstance().nowChatUserJID = user->Jid;
    if (NBNoticeCenterViewModel* model = viewModel()) {
        // The answer can come after the page is closed. The guarded pointer is tested only on the
        // main queue, where widgets live, and becomes null when the page is destroyed.
        QPointer<NoticeChatViewController> self(this);
        model->loadDataWithBlock([self](const QList<NBNotifyMsgPtr>& notices) {
            DispatchQueue::main().async([self, notices] {
                if (!self)
                    return;
                self->m_RNotices = notices;
                // Row 0 is the load-more row, so with 20 notices the newest is in row 20 and the
                // table opens at its end.
                self->reloadAndScrollTo(int(self->m_RNotices.size()));
            });
        });
    }
    ChatBaseViewController::loadData(user);
    registerCentre(1);
}

void NoticeChatViewController::hideEvent(QHideEvent* event)
{
    ChatBaseViewController::hideEvent(event);
    registerCentre(0);
}

void NoticeChatViewController::registerCentre(int action)
{
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    if (action == 1) {
        if (!me || me->profileId.isEmpty())
            return;
        m_registered = true;
        // Remembered so that a later close is sent only for the profile that opened the
        // conversation, not for another one signed in since.
        m_registeredProfile = me->profileId;
    } else {
        // Nothing to close, or signed out since: the sign-out told the server.
        if (!m_registered || !me || me->profileId != m_registeredProfile)
            return;
        m_registered = false;
    }
    XMPPManager::sharedInstance().registerConversation(
        QStringLiteral("relnotice.%1").arg(AppCenter::sharedInstance().domain()), action);
}

void NoticeChatViewController::reloadAndScrollTo(int row)
{
    m_tableView->reloadData();
    // A row out of range still reloads the table but leaves the scrolling alone.
    if (row >= 0 && row < m_tableView->numberOfRows())
        m_tableView->scrollRowToVisible(row);
}

std::shared_ptr<NBNotifyMsg> NoticeChatViewController::noticeAtRow(long long row) const
{
    // Turns a row into an index of the newest-first list: of 3 notices, row 1 is index 2, the
    // oldest, and row 3 is index 0. Row 0 and row 4 give null.
    const long long index = m_RNotices.size() - row;
    if (row < 1 || index < 0 || index >= m_RNotices.size())
        return nullptr;
    return m_RNotices[qsizetype(index)];
}

int NoticeChatViewController::numberOfRowsInTableView(TableView*)
{
    // One more than the notices, for the load-more row.
    return int(m_RNotices.size()) + 1;
}

double NoticeChatViewController::tableViewHeightOfRow(TableView*, int row)
{
    if (row == 0)
        return kHeaderRowHeight;
    const NBNotifyMsgPtr notice = noticeAtRow(row);
    return notice ? RNotificationCell::rowHeight(notice) : 0;
}

QWidget* NoticeChatViewController::tableViewViewForRow(TableView* tableView, int row)
{
    if (row == 0) {
        return HeaderCell::replace(m_cell, width(), m_isLoadMoreData, this);
    }
    const NBNotifyMsgPtr notice = noticeAtRow(row);
    if (!notice)
        return new QWidget;
    auto* cell =
        qobject_cast<RNotificationCell*>(tableView->makeViewWithIdentifier(kNoticeCellId, this));
    if (!cell) {
        cell = new RNotificationCell(QRect(0, 0, width(), 60));
        TableView::setIdentifier(cell, kNoticeCellId);
    }
    // Set on every use, because a reused cell still carries the row and notice it showed before.
    cell->setCellTag(row);
    cell->setDelegate(this);
    cell->setRNotice(notice);
    return cell;
}

void NoticeChatViewController::refreshHistoryMessage()
{
    NBNoticeCenterViewModel* model = viewModel();
    if (!model)
        return;
    // Counted before the load starts. If 20 were shown and the merge holds 35, the table scrolls
    // to row 15, just above the formerly oldest notice, now in row 16.
    const int shown = int(m_RNotices.size());
    QPointer<NoticeChatViewController> self(this);
    model->loadMoreData([self, shown](const QList<NBNotifyMsgPtr>& notices) {
        DispatchQueue::main().async([self, shown, notices] {
            if (!self)
                return;
            // Notices that arrived while the page was open stay: the model's pages do not
            // hold them.
            const QList<NBNotifyMsgPtr> merged = mergedNotices(notices, self->m_RNotices);
            // Must be compared before the list is replaced: a merge that adds nothing means there
            // is no more to load.
            self->m_isLoadMoreData = merged.size() != self->m_RNotices.size();
            self->m_RNotices = merged;
            // The notice that was at the top stays in view.
            self->reloadAndScrollTo(int(self->m_RNotices.size()) - shown);
        });
    });
}

void NoticeChatViewController::updataInsertData(const Notification& note)
{
    if (note.userInfo.value(QStringLiteral("info")).toString() != QLatin1String("relnotice"))
        return;
    if (m_cell)
        m_cell->loadInfo(nullptr);
    // With the page as context, the timer is dropped if the page is destroyed first. The wait is
    // 3000 ms times the scale, so a scale of 0.01 gives 30 ms.
    QTimer::singleShot(int(kContinueLoadMs * noticePageDelayScale()), this,
                       [this] { continueLoad(); });
}

void NoticeChatViewController::continueLoad()
{
    m_clipView->setIsLoading(false);
}

void NoticeChatViewController::newRNCome(const Notification& note)
{
    NBNotifyMsgPtr notice = note.object.value<NBNotifyMsgPtr>();
    // A QVariant holding the base pointer does not convert to the notice pointer by itself, so the
    // base type is read separately and cast down.
    if (!notice)
        notice = std::dynamic_pointer_cast<NBNotifyMsg>(note.object.value<AppMessagePtr>());
    if (!notice)
        return;
    // Only what the store holds as received counts; a sent notice's echo is no arrival here.
    const NBNotifyMsgPtr stored = DBserver::sharedInstance().fetchRNotificationWithNoticeType(
        NBNotifyMsg::Received, notice->msgId.load());
    if (!stored)
        return;
    // A sequence already in the list is ignored, so a notice announced twice appears once.
    for (const NBNotifyMsgPtr& shown : std::as_const(m_RNotices)) {
        if (shown && shown->msgId.load() == stored->msgId.load())
            return;
    }
    // Goes to the newest end without sorting. Rows are counted from the oldest notice, so those
    // already shown keep their numbers.
    m_RNotices.prepend(stored);
    reloadAndScrollTo(int(m_RNotices.size()));
}

void NoticeChatViewController::rNotificationCellClickUserHead(long long row)
{
    // The row is looked up at the time of the click; one that holds no notice is ignored.
    const NBNotifyMsgPtr notice = noticeAtRow(row);
    if (!notice)
        return;
    if (ProfileWindows* windows = ProfileWindows::shared())
        windows->loadPersonInfoUser(notice->subUser);
}
