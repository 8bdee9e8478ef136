/*
 * Builds the conversation list pane and connects it to the rest of the program. The constructor
 * creates the two tables, the banner and the empty-list label, then subscribes to the session
 * manager, whose changes are queued and applied later. Notifications lead to reloading, opening or
 * refreshing rows and to the banner. layoutViews places the views from the pane's size and
 * m_heightConstraint, which moves the lists down while the banner shows. Showing and hiding the
 * pane pass the open conversation's id between the session manager and AppCenter.
 */
#include "Message/Main/Controller/ChatUserViewController+Private.h"

#include "Base/Model/AppMessage.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"
#include "Contact/Group/GroupMemberTableView.h"
#include "Frame/NotificationObservers.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/Model/NBSessionMgr.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QShowEvent>
#include <QtWidgets/QLabel>

using namespace ChatUserPane;

namespace {

// Changes only the text role in a copy of the widget's palette, so its other colours stay.
void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

} // namespace

ChatUserViewController::ChatUserViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ChatUserViewController"));
    viewDidLoad();
}

// The sources of callbacks go first, then the tables are detached. The tables are child widgets,
// destroyed by the base class after this body, when the pane can no longer answer as their
// delegate or data source.
ChatUserViewController::~ChatUserViewController()
{
    m_listSubscription.dispose();
    m_subListSubscription.dispose();
    // The observers' callbacks hold a bare pointer to the pane, so they must not outlive it.
    delete m_observers;
    // The tables may still ask while they go.
    for (TableView* table : {static_cast<TableView*>(m_chatUserTableView), m_secondTableView}) {
        table->setDelegate(nullptr);
        table->setDataSource(nullptr);
    }
}

// Runs once, from the constructor. The order matters: tables before the label that sits in one of
// them, and all views before the first layout.
void ChatUserViewController::viewDidLoad()
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    m_tableBaseView = new QWidget(this);
    m_tableBaseView->setObjectName(QStringLiteral("tableBaseView"));
    m_chatUserTableView = new GroupMemberTableView(m_tableBaseView);
    m_chatUserTableView->setObjectName(QStringLiteral("chatUserTableView"));
    m_chatUserTableView->setRightDelegate(this);
    // The list never takes the keyboard focus.
    m_chatUserTableView->setFocusPolicy(Qt::NoFocus);
    m_chatUserTableView->setFrameShape(QFrame::NoFrame);
    // numberOfRowsInTableView tells the tables apart by this tag and answers 0 without it, so it
    // is set before the data source.
    m_chatUserTableView->setProperty("tag", kMainTag);
    m_chatUserTableView->setRowHeight(kRowHeight);
    m_chatUserTableView->setDataSource(this);
    m_chatUserTableView->setDelegate(this);
    // -1 means that no row was selected before. Both sets start this way, the main list's and the
    // one kept for the sub-list.
    m_preSelectedRow = -1;
    m_tempPreSelectedRow = -1;

    observeNotifications();

    m_secondScrollView = new QWidget(m_tableBaseView);
    m_secondScrollView->setObjectName(QStringLiteral("secondScrollView"));
    buildSubListHeader();
    m_secondTableView = new TableView(m_secondScrollView);
    m_secondTableView->setObjectName(QStringLiteral("secondTableView"));
    m_secondTableView->setFocusPolicy(Qt::NoFocus);
    m_secondTableView->setFrameShape(QFrame::NoFrame);
    m_secondTableView->setProperty("tag", kSubTag);
    m_secondTableView->setRowHeight(kRowHeight);
    m_secondTableView->setDataSource(this);
    m_secondTableView->setDelegate(this);
    m_secondTableView->hide();
    // Hidden explicitly, so showing the pane does not bring the sub-list up with it.
    // isShowingSubList reads the state of this container.
    m_secondScrollView->hide();

    // Shown by sessionsArrayChanged and restoreSelection while the list is empty.
    m_showLabel = new QLabel(QStringLiteral("暂时没有对话"), m_chatUserTableView->viewport());
    m_showLabel->setObjectName(QStringLiteral("showLabel"));
    m_showLabel->setAlignment(Qt::AlignCenter);
    QFont font = m_showLabel->font();
    font.setPixelSize(15);
    m_showLabel->setFont(font);
    setTextColour(m_showLabel, QColor(46, 53, 65));
    // In the list's viewport the inherited role would be the list's text colour.
    m_showLabel->setForegroundRole(QPalette::WindowText);
    m_showLabel->lower();
    buildBanner();

    m_viewModel = &NBSessionMgr::defaultMgr();
    // Starting from the present size keeps the first pass of sessionsArrayChanged from taking the
    // existing conversations for a change in number.
    m_preArrayCount = quint64(sessions().size());
    QPointer<ChatUserViewController> self(this);
    // The callback only queues the change; the table is touched in a later turn of the main loop.
    m_listSubscription =
        m_viewModel->nbSessionsArrayChanged().subscribe([self](const NBSessionListChange& change) {
            if (self)
                self->scheduleListChange(change);
        });
    // The list as it is now comes first.
    scheduleListChange({});
    // layoutViews uses the child views without null checks, so it is first called when all of them
    // exist.
    layoutViews();
}

void ChatUserViewController::buildSubListHeader()
{
    m_subListHeader = new AppView(m_secondScrollView);
    m_subListHeader->setObjectName(QStringLiteral("subListHeader"));
    m_subListHeader->setBackgroundColor(QColor(247, 247, 247));
    m_subListHeader->setCanDrag(false);
    m_backButton = new AppButton(m_subListHeader);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    m_backButton->setText(QStringLiteral("返回"));
    m_backButton->setBordered(false);
    // The button is 25 high and ends 5 above the bottom edge of the header.
    m_backButton->setGeometry(20, kSubListHeaderHeight - 5 - 25, 30, 25);
    m_backButton->addTarget([this](AppButton*) { btnBack(); });
    auto* title = new QLabel(QStringLiteral("服务中心"), m_subListHeader);
    // layoutViews finds the title by this name; under another name it would keep the fixed frame
    // given below.
    title->setObjectName(QStringLiteral("subListTitle"));
    QFont font = title->font();
    font.setPixelSize(16);
    title->setFont(font);
    setTextColour(title, QColor(72, 72, 72));
    title->setAlignment(Qt::AlignCenter);
    title->setGeometry(60, 0, 130, kSubListHeaderHeight);
    // The title's frame follows the header's width.
    title->setProperty("centred", true);
}

// The banner belongs to the pane and not to the base view of the lists, so the sliding between the
// lists does not move it. Its text is set when showBanner first shows it.
void ChatUserViewController::buildBanner()
{
    m_unReachableView = new AppView(this);
    m_unReachableView->setObjectName(QStringLiteral("unReachableView"));
    m_unReachableView->setBackgroundColor(QColor(253, 195, 196));
    m_unReachableView->setCanDrag(false);
    m_unTextField = new AppLabel(QString(), m_unReachableView);
    m_unTextField->setObjectName(QStringLiteral("unTextField"));
    m_unTextField->setWrapsByCharacter(true);
    m_unTextField->setAlignment(Qt::AlignCenter);
    setTextColour(m_unTextField, Qt::black);
    m_unReachableView->hide();
}

// Places everything anew from the current size, so it can be called at any time after
// construction. showBanner changes m_heightConstraint and then relies on this call to move the
// lists.
void ChatUserViewController::layoutViews()
{
    const int W = width();
    const int H = height();
    // The banner keeps its place even while hidden; only the top of the lists changes.
    m_unReachableView->setGeometry(0, kListsTop, W, kBannerHeight);
    m_unTextField->setGeometry(0, kBannerHeight - 5 - 20, W, 20);
    // A pane shorter than the space above the lists gives them height 0 instead of a negative one.
    m_tableBaseView->setGeometry(0, m_heightConstraint, W, std::max(H - m_heightConstraint, 0));
    const QRect lists = m_tableBaseView->rect();
    m_chatUserTableView->setGeometry(lists);
    m_secondScrollView->setGeometry(lists);
    m_subListHeader->setGeometry(0, 0, W, kSubListHeaderHeight);
    if (QLabel* title = m_subListHeader->findChild<QLabel*>(QStringLiteral("subListTitle")))
        title->setGeometry(0, 0, W, kSubListHeaderHeight);
    // The title spans the whole header and was created after the button, so it would lie over the
    // button and take its clicks.
    m_backButton->raise();
    m_secondTableView->setGeometry(0, kSubListHeaderHeight, W,
                                   std::max(lists.height() - kSubListHeaderHeight, 0));
    // The viewport of a list not yet shown has not taken its size: the list's own width serves.
    m_showLabel->setGeometry(0, 20, lists.width(), 20);
}

void ChatUserViewController::resizeEvent(QResizeEvent*)
{
    layoutViews();
}

// Each callback is short and passes the work on to a method of the pane. They capture a bare
// pointer to it, which is why the destructor deletes m_observers.
void ChatUserViewController::observeNotifications()
{
    m_observers = new NotificationObservers(this);
    m_observers->observe(QStringLiteral("tableRefresh"),
                         [this](const Notification&) { reloadMainList(); });
    m_observers->observe(QStringLiteral("DidMessageSend"), [this](const Notification& note) {
        // The message is also accepted without a row, and then nothing is opened.
        const QVariant row = note.userInfo.value(QStringLiteral("row"));
        if (!row.isValid())
            return;
        // After the poster has finished.
        QPointer<ChatUserViewController> self(this);
        // The row is copied out because the notification may be gone when the timer fires.
        // openByRow checks it against the list as it is by then.
        const qint64 n = row.toLongLong();
        QTimer::singleShot(0, this, [self, n] {
            if (self)
                self->openByRow(n);
        });
    });
    m_observers->observe(QStringLiteral("changeGroupName"),
                         [this](const Notification&) { restoreSelection(); });
    m_observers->observe(QStringLiteral("DeleteGroup"),
                         [this](const Notification&) { selectFirstRow(); });
    m_observers->observe(
        QStringLiteral("refreshChatListCellData"), [this](const Notification& note) {
            // A missing row becomes -1, which refreshRowPeer rejects with a warning, as it does a
            // missing user.
            refreshRowPeer(note.userInfo.value(QStringLiteral("row"), -1).toLongLong(),
                           note.userInfo.value(QStringLiteral("userInfo")).value<AppUserPtr>());
        });
    m_observers->observe(QStringLiteral("refreshChatCellUnRead"), [this](const Notification& note) {
        // A notification without a message is ignored.
        if (const AppMessagePtr message = note.object.value<AppMessagePtr>())
            refreshRowOfFileMessage(message->fromUser);
    });
    m_observers->observe(QStringLiteral("Notification_networkReachable"),
                         [this](const Notification& note) {
                             // Only 2 brings the banner up. A value that is not a number reads as
                             // 0 and hides it.
                             const int status = note.object.toInt();
                             // Wi-Fi, wired and mobile data all reach the server again.
                             if (status == 2)
                                 showBanner(true);
                             else
                                 showBanner(false);
                         });
    m_observers->observe(QStringLiteral("failConnectServer"),
                         [this](const Notification&) { showBanner(true); });
    m_observers->observe(QStringLiteral("didConnectServer"),
                         [this](const Notification&) { showBanner(false); });
    m_observers->observe(QStringLiteral("logOutMessage"),
                         [this](const Notification&) { logOut(); });
}

// Appearing

void ChatUserViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Takes back the id that hideEvent left in AppCenter, so the same conversation is current
    // again. It is empty if none has been stored yet.
    const QString open = AppCenter::sharedInstance().currenSessionJid();
    if (!open.isEmpty())
        m_viewModel->setCurrentSessionId(open);
}

void ChatUserViewController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A minimised window is not a switch to another tab.
    if (event->spontaneous())
        return;
    // The id is stored before the current item is cleared, because it is read from that item.
    // Without a current conversation the id stored earlier stays.
    if (const NBSessionItemPtr open = m_viewModel->currentSessionItem()) {
        AppCenter::sharedInstance().setCurrenSessionJid(open->jId);
        m_viewModel->setCurrentSessionItem(nullptr);
    }
}
