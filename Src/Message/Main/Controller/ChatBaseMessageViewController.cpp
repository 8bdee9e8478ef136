/*
 * Builds the message list page and decides when history is read from the store and when the server
 * is asked first. loadData drops the old conversation, starts a new generation and compares the
 * newest stored number with the server's. Changes in the view model come back through a
 * subscription on the main queue and end in handleRecordsChange. Scrolling back goes through
 * refreshHistoryMessage, which looks for gaps in the stored numbers before a page is added.
 * History requests and store checks hold the page weakly and compare m_generation, so an answer
 * for a conversation already left is dropped.
 */
#include "Message/Main/Controller/ChatBaseMessageViewController.h"

#include "Base/Model/AppUser.h"
#include "Base/Model/NBMessageMixMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/HistoryRepairer.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppView.h"
#include "Base/Views/WindowHelpers.h"
#include "Message/Main/View/HeaderCell.h"
#include "Message/Main/View/MessageClipView.h"
#include "Message/Main/View/MessageTable.h"
#include "Message/Main/ViewModel/NBChatMsgViewModel.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

namespace {

// One function shared by all pages. It is empty until a test sets it, and requestHistory takes
// empty as the sign to ask the real connection.
ChatBaseMessageViewController::HistoryRequester& historyRequester()
{
    static ChatBaseMessageViewController::HistoryRequester requester;
    return requester;
}

double& delayScale()
{
    static double scale = 1.0;
    return scale;
}

// msgRecords returns a reference, so a page without a view model needs an empty list that outlives
// the call.
const QList<AppMessagePtr>& noRecords()
{
    static const QList<AppMessagePtr> none;
    return none;
}

} // namespace

// Sets up the table, the observers and the hidden unread bar. No view model exists yet, so the
// table finds no records until loadData has run.
ChatBaseMessageViewController::ChatBaseMessageViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("msgVC"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_msgTable = new MessageTable(this);
    m_msgTable->setObjectName(QStringLiteral("msgTable"));
    m_msgTable->setAllowsEmptySelection(true);
    layout->addWidget(m_msgTable);
    m_msgTable->setDataSource(this);
    m_msgTable->setDelegate(this);
    m_clipView = new MessageClipView(m_msgTable, 0);

    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Observers and queued blocks can run into the end of the page; the weak pointer turns null
    // then and their work is skipped.
    QPointer<ChatBaseMessageViewController> self(this);
    // Posted on the main thread by their senders; anything else is moved there.
    auto onMain =
        [self](std::function<void(ChatBaseMessageViewController&, const Notification&)> work) {
            return [self, work](const Notification& note) {
                // On the main thread the work runs inside the poster's own call. From another
                // thread it is queued with a copy of the note, because widgets may only be touched
                // on the main thread.
                if (DispatchQueue::main().isCurrent()) {
                    if (self)
                        work(*self, note);
                    return;
                }
                DispatchQueue::main().async([self, work, note] {
                    if (self)
                        work(*self, note);
                });
            };
        };
    // The tokens are kept so that the destructor can remove each observer again.
    m_observers << center.addObserver(QStringLiteral("MoveShowUnReadView"),
                                      onMain([](ChatBaseMessageViewController& list,
                                                const Notification&) { list.removeUnReadView(); }));
    m_observers << center.addObserver(
        QStringLiteral("tableRefresh"),
        onMain([](ChatBaseMessageViewController& list, const Notification&) { list.initData(); }));
    // The server transfer and the online transfer report under different names but change a row in
    // the same way, so both names lead to one handler.
    for (const char* name : {"offLineFileSuccess", "Notification_onLineFileSuccess"}) {
        m_observers << center.addObserver(
            QLatin1String(name),
            onMain([](ChatBaseMessageViewController& list, const Notification& note) {
                list.handleFileSuccess(note);
            }));
    }
    for (const char* name : {"offLineFileFailure", "Notification_onLineFileFailure"}) {
        m_observers << center.addObserver(
            QLatin1String(name),
            onMain([](ChatBaseMessageViewController& list, const Notification& note) {
                list.handleFileFailure(note);
            }));
    }
    for (const char* name : {"offLineFileProgress", "Notification_onLineFileProgress"}) {
        m_observers << center.addObserver(
            QLatin1String(name),
            onMain([](ChatBaseMessageViewController& list, const Notification& note) {
                list.handleFileProgress(note);
            }));
    }
    // Missing messages the repairer stored: those of the rows loaded go in at their places.
    m_observers << center.addObserver(
        HistoryRepairer::runStoredNotification(),
        onMain([](ChatBaseMessageViewController& list, const Notification& note) {
            // The note says which conversation was repaired. A run stored for another one than
            // that on screen is ignored here.
            if (!list.m_baseUser || !list.m_baseViewModel ||
                note.userInfo.value(QStringLiteral("jid")).toString() != list.m_baseUser->Jid)
                return;
            list.m_baseViewModel->mergeStoredRun(
                note.userInfo.value(QStringLiteral("lower")).toLongLong(),
                note.userInfo.value(QStringLiteral("upper")).toLongLong());
        }));
    // The clip view's bounds: every scroll of the list.
    connect(m_msgTable->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { myBoundsChangeNotificationHandler(); });

    // A child of the page but outside the layout, so it can lie over the table; placeUnreadBar
    // gives it its place.
    m_unReadView = new AppView(this);
    m_unReadView->setObjectName(QStringLiteral("unReadView"));
    m_unReadView->setBackgroundColor(QColor(200, 240, 239));
    m_unReadView->hide();
    m_unReadBtn = new QPushButton(m_unReadView);
    m_unReadBtn->setFlat(true);
    m_unReadBtn->setStyleSheet(QStringLiteral("QPushButton { border: none; background: "
                                              "transparent; }"));
    m_unReadBtn->setCursor(Qt::PointingHandCursor);
    connect(m_unReadBtn, &QPushButton::clicked, this, [this] { scrollAction(); });
    m_unReadTextField = new QLabel(m_unReadBtn);
    // Message text is shown letter for letter, so anything in it that looks like markup is not
    // rendered.
    m_unReadTextField->setTextFormat(Qt::PlainText);
    // The label lies on top of the button and would take the clicks; with this set they reach the
    // button below.
    m_unReadTextField->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette black = m_unReadTextField->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    m_unReadTextField->setPalette(black);
    m_unReadTextField->setGeometry(0, 0, 400, 20);
    placeUnreadBar();
}

ChatBaseMessageViewController::~ChatBaseMessageViewController()
{
    // Observers go first, so no note can start work on a page that is being taken apart.
    for (quint64 token : std::as_const(m_observers))
        NotificationCenter::defaultCenter().removeObserver(token);
    m_recordsSubscription.dispose();
    if (m_baseViewModel)
        m_baseViewModel->cleanMsgSignal();
    // The model may have been given another delegate since, and that one must not be cleared by
    // this page.
    if (m_chatMsgModel && m_chatMsgModel->chatDelegate() == this)
        m_chatMsgModel->setChatDelegate(nullptr);
    // The header calls back to this page, so the link is cut before the page is gone.
    if (m_cell)
        m_cell->setRefreshDelegate(nullptr);
    // The table asks its data source while its rows go away.
    m_msgTable->setDataSource(nullptr);
    m_msgTable->setDelegate(nullptr);
    TLOG_DEBUG(QStringLiteral("----------当前页面被销毁"));
}

void ChatBaseMessageViewController::setHistoryRequesterForTesting(HistoryRequester requester)
{
    // Applies to all pages at once; passing an empty function brings the real connection back.
    historyRequester() = std::move(requester);
}

void ChatBaseMessageViewController::setDelayScaleForTesting(double scale)
{
    delayScale() = scale;
}

// The result is cut to whole milliseconds: 200 at a scale of 0.5 gives 100, and 25 gives 12.
int ChatBaseMessageViewController::scaledDelay(int ms)
{
    return int(ms * delayScale());
}

// The single way from this class to the server's history. The callback is moved on, and what its
// bool means for the page is up to each caller.
void ChatBaseMessageViewController::requestHistory(const QString& jid, qint64 fromID, qint64 num,
                                                   std::function<void(bool)> done)
{
    if (historyRequester()) {
        historyRequester()(jid, 0, fromID, num, std::move(done));
        return;
    }
    XMPPManager::sharedInstance().getMsgRecord(jid, 0, fromID, num, std::move(done));
}

HeaderCell* ChatBaseMessageViewController::cell() const
{
    return m_cell.data();
}

// The reference belongs to the current view model, so it must not be kept beyond a call that may
// replace the model.
const QList<AppMessagePtr>& ChatBaseMessageViewController::msgRecords() const
{
    return m_baseViewModel ? m_baseViewModel->msgRecords() : noRecords();
}

// Turns a table row into its record. With 5 records, row 1 is index 4, the oldest, and row 5 is
// index 0, the newest. The header row 0 and a row 6 fall outside and give null.
AppMessagePtr ChatBaseMessageViewController::recordAtRow(long long row) const
{
    const QList<AppMessagePtr>& records = msgRecords();
    const long long index = records.size() - row;
    // Rows come from cells and buttons that may outlive the list they were made for.
    if (row < 1 || index < 0 || index >= records.size())
        return nullptr;
    return records[qsizetype(index)];
}

// Loading

void ChatBaseMessageViewController::loadData(const AppUserPtr& user)
{
    // The subscription ends first, so nothing the old models do while they are cleaned up reaches
    // the list.
    m_recordsSubscription.dispose();
    if (m_chatMsgModel && m_chatMsgModel->chatDelegate() == this)
        m_chatMsgModel->setChatDelegate(nullptr);
    if (m_chatMsgModel)
        m_chatMsgModel->cleanMsgSignal();
    // Both pointers often hold the same model, and this keeps it from being cleaned twice.
    if (m_baseViewModel && m_baseViewModel != m_chatMsgModel)
        m_baseViewModel->cleanMsgSignal();
    m_chatMsgModel.reset();
    m_baseViewModel.reset();
    // Callbacks still on their way carry the old number and stop when they compare it.
    ++m_generation;
    // Has to be reset here: the callback of an interrupted page leaves at its generation check,
    // before it could clear the flag, and paging would stay blocked.
    m_pagingInFlight = false;
    m_quietRemovals = 0;
    m_currentLastMessage.reset();
    m_baseUser = user;
    // Without a model the table empties itself now, so a null user leaves a blank page rather than
    // the old conversation.
    m_msgTable->reloadData();
    if (!user)
        return;
    setupMsgModel();
    m_localMaxIDNumber =
        DBserver::sharedInstance().fetchMaxOrMinMsgIDWithUser(user->Jid, QStringLiteral("max"));
    // The server's newest number as the conversation list gave it; the stored one says only
    // what reached the store.
    const qint64 serverNewest =
        std::max(m_localMaxIDNumber, HistoryRepairer::sharedInstance().serverNewest(user->Jid));
    // Neither the store nor the server knows a numbered message, so there is nothing to ask for
    // and the stored records are shown as they are.
    if (serverNewest < 1) {
        initData();
        return;
    }
    user->maxMsgIDFromNet = serverNewest;
    ifNeedLoadHistoryWithMaxMsgIDFromNetOrNot(serverNewest, m_localMaxIDNumber);
}

void ChatBaseMessageViewController::setupMsgModel()
{
    // One model serves both roles here; setViewModels takes two because the base role does not
    // need a chat model.
    auto model = std::make_shared<NBChatMsgViewModel>(m_baseUser);
    setViewModels(model, model);
}

void ChatBaseMessageViewController::setViewModels(
    const std::shared_ptr<NBChatMsgViewModel>& chatModel,
    const std::shared_ptr<NBChatViewBaseModel>& baseModel)
{
    m_recordsSubscription.dispose();
    m_chatMsgModel = chatModel;
    m_baseViewModel = baseModel;
    // Without a base model there is nothing to subscribe to, and the list stays empty.
    if (!m_baseViewModel)
        return;
    QPointer<ChatBaseMessageViewController> self(this);
    const quint64 generation = m_generation;
    // Held weakly so the handler does not keep its own model alive. A queued change whose page,
    // conversation or model has gone is dropped.
    std::weak_ptr<NBChatViewBaseModel> model = m_baseViewModel;
    // Each change is handled later on the main queue, against the array as it is then.
    m_recordsSubscription = m_baseViewModel->msgRecordsChanged().subscribeOnMain(
        [self, generation, model](const MsgRecordsChange& change) {
            if (!self || self->m_generation != generation || model.expired())
                return;
            self->handleRecordsChange(change);
        });
}

void ChatBaseMessageViewController::initData(std::function<void()> loaded)
{
    if (!m_baseViewModel)
        return;
    // The fresh page drops an older page still on its way, and with it its paging.
    m_pagingInFlight = false;
    m_baseViewModel->initOriginData(std::move(loaded));
    // The table is brought up to date at once and does not wait for the queued changes, which then
    // find the row counts already in order.
    reloadRows();
    isToScrollBottom();
}

// Decides where the first page comes from. The store is enough only if it reaches the server's
// newest number and its latest page has no gap. With 135 on the server and 120 stored, the page is
// fetched from 135 first.
void ChatBaseMessageViewController::ifNeedLoadHistoryWithMaxMsgIDFromNetOrNot(
    qint64 maxMsgIDFromNet, qint64 localMaxID)
{
    if (!m_baseUser)
        return;
    const QString jid = m_baseUser->Jid;
    if (maxMsgIDFromNet <= localMaxID &&
        DBserver::sharedInstance().ifContinuousMessageWithUserStartNumNum(jid, 0, kPageSize)) {
        QPointer<ChatBaseMessageViewController> self(this);
        initData([self] {
            if (self)
                self->ifNeedDownLoadHistoryOrNot();
        });
        return;
    }
    QPointer<ChatBaseMessageViewController> self(this);
    const quint64 generation = m_generation;
    requestHistory(jid, maxMsgIDFromNet, kPageSize, [self, generation](bool) {
        if (!self || self->m_generation != generation)
            return;
        // Runs whether or not the request succeeded, so without a connection the user still sees
        // what is stored.
        self->initData([self] {
            if (self)
                self->ifNeedDownLoadHistoryOrNot();
        });
        WindowHelpers::animationView(self, QStringLiteral("fade"), QString(), 0.2f);
    });
}

// Finds out whether the page below the one shown is complete in the store and notes the answer on
// the user record. It loads nothing itself.
void ChatBaseMessageViewController::ifNeedDownLoadHistoryOrNot()
{
    if (!m_baseUser)
        return;
    QPointer<ChatBaseMessageViewController> self(this);
    const quint64 generation = m_generation;
    // Run once the page asked for is in. Keyed by numbers, not by counts over the conversation:
    // the cost stays the same at any depth.
    DispatchQueue::main().async([self, generation] {
        if (!self || self->m_generation != generation || !self->m_baseUser)
            return;
        const AppUserPtr user = self->m_baseUser;
        const QString jid = user->Jid;
        const qint64 upper = self->findFirstMsgIDOfNextPage();
        // With a page size of 20 and 101 as the oldest sent number, the range is 81 to 100. Close
        // to the start it is cut off at 1.
        const qint64 lower = std::max<qint64>(1, upper - kPageSize + 1);
        qint64 shown = 0;
        // Records run newest first, so the first sent one has the highest number shown.
        for (const AppMessagePtr& record : self->msgRecords()) {
            if (record && record->sndState == AppMessage::Sent) {
                shown = record->msgId.load();
                break;
            }
        }
        // The store is asked on its own queue to keep the main thread free. Everything needed was
        // copied before, as the records may only be read on the main thread.
        NBChatViewBaseModel::storeQueue().async([self, generation, user, jid, upper, lower, shown] {
            const qint64 newest =
                std::max(shown, HistoryRepairer::sharedInstance().serverNewest(jid));
            // An upper end below 1 means nothing is left further down, which counts as complete.
            const bool complete =
                upper < 1 || DBserver::sharedInstance().hasEveryMessageBetween(jid, lower, upper);
            DispatchQueue::main().async([self, generation, user, newest, complete] {
                if (!self || self->m_generation != generation)
                    return;
                // The number can only rise here, so an older answer that comes late does not lower
                // it.
                user->maxMsgIDFromNet = std::max(user->maxMsgIDFromNet, newest);
                user->hasMsgHistory = !complete;
            });
        });
    });
}

// Adds one page of older messages. The numbers below the oldest loaded one are checked in the
// store; a gap is requested from the server first, and only then is the page read.
void ChatBaseMessageViewController::refreshHistoryMessage()
{
    const QList<AppMessagePtr>& records = msgRecords();
    if (!m_baseUser || records.isEmpty() || !m_baseViewModel)
        return;
    // One page at a time: the next one is measured from the oldest record of this one.
    if (m_pagingInFlight || m_baseViewModel->isLoadingPage())
        return;
    // Set before the first step that waits, so further scrolling cannot start a second page. It is
    // cleared when the page is in or its fetch has failed.
    m_pagingInFlight = true;
    // Remembered so that handleRecordsChange can bring the user back to this message once the page
    // stands above it.
    m_currentLastMessage = records.last();
    QPointer<ChatBaseMessageViewController> self(this);
    const quint64 generation = m_generation;
    // Used after each wait. When it says no, the flag is left alone, because by then it belongs to
    // the next conversation.
    const auto current = [self, generation] { return self && self->m_generation == generation; };
    auto pull = [self, current] {
        if (!current())
            return;
        self->loadPullData([self, current] {
            if (!current())
                return;
            self->m_pagingInFlight = false;
            // The page just added moves the lower end of the list, so the question about what lies
            // below it is asked anew.
            self->ifNeedDownLoadHistoryOrNot();
        });
    };
    // Local history is shown only where the stored sequence numbers below the oldest loaded
    // message run without a gap; a gap is fetched before its page is read.
    const QString jid = m_baseUser->Jid;
    const qint64 upper = findFirstMsgIDOfNextPage();
    const qint64 lower = std::max<qint64>(1, upper - kPageSize + 1);
    NBChatViewBaseModel::storeQueue().async([self, current, pull, jid, upper, lower] {
        // Nothing below the first message also counts as complete, and the page is then read
        // without a request.
        const bool complete =
            upper < 1 || DBserver::sharedInstance().hasEveryMessageBetween(jid, lower, upper);
        DispatchQueue::main().async([self, current, pull, jid, upper, complete] {
            if (!current())
                return;
            if (complete) {
                pull();
                return;
            }
            // A failed fetch leaves the page where it is: read from the store, the next page
            // would start below the hole and skip it.
            requestHistory(jid, upper, kPageSize, [self, current, pull](bool ok) {
                if (!current())
                    return;
                if (ok) {
                    pull();
                    return;
                }
                // Clearing the flag lets the user try the same page again.
                self->m_pagingInFlight = false;
            });
        });
    });
}

// Gives the highest number the next older page can have: one below the oldest sent record. If
// numbers 40 down to 21 are loaded, that is 20. Unsent records are skipped, and 0 means there is
// nothing to go by.
qint64 ChatBaseMessageViewController::findFirstMsgIDOfNextPage() const
{
    const QList<AppMessagePtr>& records = msgRecords();
    if (records.size() < 2)
        return 0;
    // The loop stops before index 0, so the newest record is not used as the lower end of the
    // list.
    for (qsizetype i = records.size() - 1; i >= 1; --i) {
        if (records[i] && records[i]->sndState == AppMessage::Sent)
            return records[i]->msgId.load() - 1;
    }
    return 0;
}

// The completion is called even without a model, since the caller waits for it to clear its paging
// flag.
void ChatBaseMessageViewController::loadPullData(std::function<void()> completion)
{
    if (m_baseViewModel)
        m_baseViewModel->addOnePageMessage(std::move(completion));
    else if (completion)
        completion();
}

// Looks for a hole between a newly arrived message and the one before it. If 57 follows 54, the
// page ending at 57 is requested; if 55 follows 54, nothing is missing.
void ChatBaseMessageViewController::handleRecievedMessage(const AppMessagePtr& message)
{
    if (!message || !m_baseUser || !m_baseViewModel)
        return;
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    // Only messages from the conversation's own Jid or from the signed-in user are checked.
    if (message->fromUser != m_baseUser->Jid && !(me && message->fromUser == me->Jid))
        return;
    // A record without a server id (a local hint) says nothing about gaps.
    if (message->msgId.load() < 1)
        return;
    const AppMessagePtr up = findUpMessage(message);
    // Without an earlier sent message there is nothing to measure a gap against.
    if (!up || message->msgId.load() - up->msgId.load() == 1)
        return;
    QPointer<ChatBaseMessageViewController> self(this);
    const quint64 generation = m_generation;
    requestHistory(m_baseUser->Jid, message->msgId.load(), kPageSize, [self, generation](bool) {
        // The model reads its first page again even if the request failed, and the list follows
        // through the usual change handling.
        if (self && self->m_generation == generation && self->m_baseViewModel)
            self->m_baseViewModel->initOriginData();
    });
}

// Gives the newest sent record other than the given one, compared by address. Messages still
// sending or failed are passed over, as they cannot serve as the neighbour in the numbering.
AppMessagePtr ChatBaseMessageViewController::findUpMessage(const AppMessagePtr& message) const
{
    for (const AppMessagePtr& record : msgRecords()) {
        if (record && record != message && record->sndState == AppMessage::Sent)
            return record;
    }
    return nullptr;
}

// Compares by number, so a record read again from the store is still found. 0 stands for the
// newest record as well as for not found; handleRecordsChange then arrives at a row past the end
// and does not scroll.
int ChatBaseMessageViewController::findCurrentMessage(const AppMessagePtr& message) const
{
    if (!message)
        return 0;
    const QList<AppMessagePtr>& records = msgRecords();
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records[i] && records[i]->msgId.load() == message->msgId.load())
            return int(i);
    }
    return 0;
}

void ChatBaseMessageViewController::isToScrollBottom()
{
    const int rows = m_msgTable->numberOfRows();
    // The last row is the newest message; an empty table has no row to scroll to.
    if (rows > 0)
        m_msgTable->scrollRowToVisible(rows - 1);
}

QString ChatBaseMessageViewController::notifiContent(const AppMessagePtr& message)
{
    // Only mixed messages carry text that can be shown in the bar; others give an empty string.
    if (const auto mix = std::dynamic_pointer_cast<NBMessageMixMsg>(message))
        return mix->contentOfString();
    return QString();
}

QString ChatBaseMessageViewController::unreadPreview(const AppMessagePtr& message)
{
    switch (message ? message->contentType : 0) {
    case AppMessage::Mix:
        return notifiContent(message);
    case AppMessage::Voice:
        return QStringLiteral("[语音]");
    case AppMessage::File:
        return QStringLiteral("[文件]");
    case AppMessage::Sms:
        return QStringLiteral("[短信]");
    case AppMessage::RichText:
        return QStringLiteral("[富文本]");
    // A type without a label leaves the preview empty, and the bar then shows just the sender's
    // name and the colon.
    default:
        return QString();
    }
}

void ChatBaseMessageViewController::reloadRows()
{
    // Reads the count and rows from the records as they are now, so one reload also takes in
    // changes that are still queued.
    m_msgTable->reloadData();
}
