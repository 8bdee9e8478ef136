/*
 * Pages through the notices of one type, sent or received, filling gaps in the local store from
 * the history service before showing a page. The first load and each later one end the same way:
 * read a page from the store, deliver the whole list to the stored callback, then work out whether
 * the next older page has gaps. `curPage` and `firstMsgIDOfPreviousPage` carry the position from
 * one load to the next, so a first load has to come before loading more. Late answers return to
 * the main queue and are dropped if the model is gone.
 */
#include "Message/Main/ViewModel/NBNoticeCenterViewModel.h"

#include "Base/Model/AppUser.h"
#include "Base/Model/NBNotifyMsg.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/ViewModel/NBNoticeHistory.h"
#include "Message/Main/ViewModel/NBSearchHistoryViewModel.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"

namespace {

// The downcast holds only for tokens taken from a notice center model, as all callers here do. A
// dead model gives null, which the cast keeps.
NBNoticeCenterViewModel* noticeModel(const NBChatViewBaseModel::LifeToken& token)
{
    return static_cast<NBNoticeCenterViewModel*>(NBChatViewBaseModel::alive(token));
}

} // namespace

NBNoticeCenterViewModel::NBNoticeCenterViewModel(const AppUserPtr& chatUser, int type)
    : NBChatViewBaseModel(chatUser), noticeType(type)
{
    initWithNbId(this);
}

NBNoticeCenterViewModel::~NBNoticeCenterViewModel()
{
    disposableMsgSignal();
}

QString NBNoticeCenterViewModel::role() const
{
    return noticeType == NBNotifyMsg::Sent ? QStringLiteral("sender") : QStringLiteral("receiver");
}

QString NBNoticeCenterViewModel::historyRange(qint64 last)
{
    // Both ends are inclusive, so a range covers one page of numbers, cut off at 0. With a page
    // size of 20, 50 would give [31,50] and 5 would give [0,5].
    return QStringLiteral("[%1,%2]").arg(qMax<qint64>(last - (kPageSize - 1), 0)).arg(last);
}

void NBNoticeCenterViewModel::deliver()
{
    // The callback stays stored and is called again by later loads, each time with the whole list
    // rather than the new page alone.
    if (m_resultBlock)
        m_resultBlock(noticeArray);
}

// Asks for the page of numbers ending at `last`. `then` gets no records: it runs on the main
// thread after success and reads the store again. On failure it is not called and only
// `isRefreshing` is cleared.
void NBNoticeCenterViewModel::requestHistory(qint64 last,
                                             std::function<void(NBNoticeCenterViewModel&)> then)
{
    const LifeToken token = lifeToken();
    const auto failed = [token] {
        // Lets the user ask again later.
        if (NBNoticeCenterViewModel* model = noticeModel(token))
            model->isRefreshing = false;
    };
    NBNoticeHistory* history = NBNoticeHistory::shared();
    if (!history) {
        TLOG_WARN(QStringLiteral("no notice history service"));
        // Queued rather than called directly, so a failure is reported after this method returns,
        // as with a real request.
        DispatchQueue::main().async(failed);
        return;
    }
    history->getRNRecordWithRole(role(), historyRange(last), [token, then, failed](bool ok) {
        DispatchQueue::main().async([token, then, failed, ok] {
            if (!ok) {
                failed();
                return;
            }
            if (NBNoticeCenterViewModel* model = noticeModel(token))
                then(*model);
        });
    });
}

void NBNoticeCenterViewModel::loadDataWithBlock(ResultBlock block)
{
    m_resultBlock = std::move(block);
    DBserver& store = DBserver::sharedInstance();
    const qint64 localMax =
        store.fetchMaxOrMinRNoticeIDWithNoticeType(noticeType, QStringLiteral("max"));
    TLOG_DEBUG(QStringLiteral("local max sequence = %1").arg(localMax));
    // For sent notices the newest number comes from the server, so notices missing locally show up
    // as a higher number. Received notices rely on the local maximum alone.
    if (noticeType == NBNotifyMsg::Sent) {
        NBNoticeHistory* history = NBNoticeHistory::shared();
        if (!history)
            return;
        const LifeToken token = lifeToken();
        history->getMaxRNRNoticeSequenceWithRole(
            role(), [token, localMax](bool ok, qint64 sequence) {
                DispatchQueue::main().async([token, localMax, ok, sequence] {
                    NBNoticeCenterViewModel* model = noticeModel(token);
                    if (!ok || !model)
                        return;
                    if (model->chatUser())
                        model->chatUser()->maxMsgIDFromNet = sequence;
                    model->ifNeedLoadHistoryWithMaxMsgIDFromNetOrNot(sequence, localMax);
                });
            });
        return;
    }
    if (localMax > 0) {
        // Passing the same number twice makes the comparison hold, so only the continuity check
        // decides whether history is requested.
        ifNeedLoadHistoryWithMaxMsgIDFromNetOrNot(localMax, localMax);
        return;
    }
    // Nothing received yet: the page still hears that there is nothing to show.
    if (chatUser())
        chatUser()->hasMsgHistory = false;
    noticeArray.clear();
    deliver();
}

void NBNoticeCenterViewModel::ifNeedLoadHistoryWithMaxMsgIDFromNetOrNot(qint64 maxMsgIDFromNet,
                                                                        qint64 localMaxID)
{
    // Stored notices suffice only if the server is not ahead and the first page has no gap. With
    // 120 on the server and 100 here, history is requested without asking the store about gaps.
    // The argument `localMaxID + 1` is the number just above the page being checked.
    if (maxMsgIDFromNet <= localMaxID &&
        DBserver::sharedInstance().ifContinuousRNoticeWithNoticeType(noticeType, 0,
                                                                     localMaxID + 1)) {
        initData();
        ifNeedDownLoadHistoryOrNot();
        return;
    }
    requestHistory(maxMsgIDFromNet, [](NBNoticeCenterViewModel& model) {
        model.initData();
        model.ifNeedDownLoadHistoryOrNot();
    });
}

void NBNoticeCenterViewModel::initData()
{
    curPage = 0;
    noticeArray =
        DBserver::sharedInstance().fetchRNotificationListWithNoticeType(noticeType, 0, newRNNum);
    // The cursor sits one below the oldest loaded notice: if that is 81, it becomes 80. With no
    // notices it is -1, which `loadMoreData` takes as nothing left to request.
    firstMsgIDOfPreviousPage = noticeArray.isEmpty() ? -1 : noticeArray.last()->msgId.load() - 1;
    deliver();
}

// Closes every successful load. `hasMsgHistory` ends up true only when the store holds fewer
// notices than its newest number and the next older page is not continuous.
void NBNoticeCenterViewModel::ifNeedDownLoadHistoryOrNot()
{
    DBserver& store = DBserver::sharedInstance();
    const qint64 newest =
        store.fetchMaxOrMinRNoticeIDWithNoticeType(noticeType, QStringLiteral("max"));
    if (const AppUserPtr peer = chatUser()) {
        peer->maxMsgIDFromNet = newest;
        // With newest 100 and 100 notices stored, the gap check is skipped; with 97 stored, it
        // decides. `firstMsgIDOfPreviousPage + 1` is the oldest loaded number, just above the next
        // page.
        if (store.fetchNumOfLocalRNotice(noticeType) < newest) {
            peer->hasMsgHistory = !store.ifContinuousRNoticeWithNoticeType(
                noticeType, curPage + 1, firstMsgIDOfPreviousPage + 1);
        } else {
            peer->hasMsgHistory = false;
        }
    }
    isRefreshing = false;
}

void NBNoticeCenterViewModel::loadMoreData(ResultBlock block)
{
    // Replaced even when a load is already running, so that load delivers to the newest callback.
    m_resultBlock = std::move(block);
    if (isRefreshing)
        return;
    isRefreshing = true;
    // Asked at each page, of the numbers below the oldest loaded notice: a flag set at an
    // earlier page says nothing of what was stored or lost since.
    const bool complete =
        firstMsgIDOfPreviousPage < 1 ||
        DBserver::sharedInstance().hasEveryNoticeBetween(
            noticeType, std::max<qint64>(1, firstMsgIDOfPreviousPage - (kPageSize - 1)),
            firstMsgIDOfPreviousPage);
    // With a page size of 20, a cursor of 80 checks 61 to 80 and a cursor of 5 checks 1 to 5.
    // Below 1 the store is not asked at all.
    if (complete) {
        loadData();
        ifNeedDownLoadHistoryOrNot();
        return;
    }
    requestHistory(firstMsgIDOfPreviousPage, [](NBNoticeCenterViewModel& model) {
        model.loadData();
        model.ifNeedDownLoadHistoryOrNot();
    });
}

void NBNoticeCenterViewModel::loadData()
{
    // Advanced before the read; `refresh` takes it back if the page is empty, so the next attempt
    // asks for the same page again.
    ++curPage;
    refresh();
}

void NBNoticeCenterViewModel::refresh()
{
    const QList<NBNotifyMsgPtr> page =
        DBserver::sharedInstance().fetchRNotificationListWithNoticeType(noticeType, curPage,
                                                                        newRNNum);
    if (!page.isEmpty()) {
        // Moves the cursor only when something was read. An empty page leaves cursor and list
        // alone, but the callback still runs.
        firstMsgIDOfPreviousPage = page.last()->msgId.load() - 1;
        noticeArray += page;
    } else {
        --curPage;
    }
    TLOG_DEBUG(QStringLiteral("next page first id = %1, %2 notices, %3 loaded")
                   .arg(firstMsgIDOfPreviousPage)
                   .arg(page.size())
                   .arg(noticeArray.size()));
    deliver();
}

QList<NBNotifyMsgPtr> NBNoticeCenterViewModel::getContentArrayByPage(int page)
{
    // Reads one page on the calling thread without moving `curPage` or the cursor, and passes 0
    // instead of `newRNNum`.
    return DBserver::sharedInstance().fetchRNotificationListWithNoticeType(noticeType, page, 0);
}

void NBNoticeCenterViewModel::getSearchResults(const QString& key, ResultBlock done)
{
    // Copied here because the search runs on the store queue, where the model must not be touched.
    const int type = noticeType;
    const LifeToken token = lifeToken();
    storeQueue().async([token, key, type, done] {
        const QList<NBNotifyMsgPtr> found =
            DBserver::sharedInstance().fetchSearchRNListWithKey(key, type);
        DispatchQueue::main().async([token, done, found] {
            if (alive(token) && done)
                done(found);
        });
    });
}

// Keeps the input order and leaves out null notices and those that yield no snippet. The notices
// are shared, so the marked text also shows through the list passed in.
QList<NBNotifyMsgPtr>
NBNoticeCenterViewModel::markSearchResults(const QList<NBNotifyMsgPtr>& notices,
                                           const QString& searchText)
{
    QList<NBNotifyMsgPtr> marked;
    for (const NBNotifyMsgPtr& notice : notices) {
        if (!notice)
            continue;
        const std::optional<AttributedString> snippet =
            NBSearchHistoryViewModel::markWithContentStr(notice->titleRN, searchText, QString(),
                                                         NBSearchHistoryViewModel::matchColor());
        if (!snippet)
            continue;
        notice->atributeStr = *snippet;
        marked.append(notice);
    }
    return marked;
}

void NBNoticeCenterViewModel::setUpMsgSignal()
{
    const LifeToken token = lifeToken();
    m_disposableNotify = NBUserAgent::sharedInstance().notifyMsgSingal().subscribeOnMain(
        [token](const AppMessagePtr& message) {
            NBNoticeCenterViewModel* model = noticeModel(token);
            const auto notice = std::dynamic_pointer_cast<NBNotifyMsg>(message);
            if (!model || !notice || !model->chatUser())
                return;
            const QString peer = model->chatUser()->Jid;
            // Takes a notice only while this conversation is the current one and its peer is the
            // sender or the recipient.
            if (XMPPManager::sharedInstance().nowChatUserJID != peer ||
                (notice->fromUser != peer && notice->toUser != peer))
                return;
            // Only notices of the type being paged are counted, since the count goes into the page
            // fetches; the other type is still added to the records.
            if (notice->noticeType.load() == model->noticeType)
                ++model->newRNNum;
            model->addMessage(notice);
        });
}

void NBNoticeCenterViewModel::disposableMsgSignal()
{
    m_disposableNotify.dispose();
}

NBChatViewModelBaseDelegate::MessageQuery
NBNoticeCenterViewModel::fetchMsgListWithUserId(const QString& jid, qint64 startNum, int num)
{
    // Notices are paged by role, not as chat records.
    Q_UNUSED(jid)
    Q_UNUSED(startNum)
    Q_UNUSED(num)
    return {};
}

void NBNoticeCenterViewModel::addOrUpdateMessageInDB(const AppMessagePtr& message)
{
    DBserver::sharedInstance().insertRNotification(std::dynamic_pointer_cast<NBNotifyMsg>(message));
}

void NBNoticeCenterViewModel::addOrUpdateForwardMessageInDB(const AppMessagePtr& message)
{
    DBserver::sharedInstance().insertChatMsg(message);
}

void NBNoticeCenterViewModel::updateDBMsgId(const AppMessagePtr& message)
{
    // The new number is saved by passing the whole notice through the same insert as a first save.
    DBserver::sharedInstance().insertRNotification(std::dynamic_pointer_cast<NBNotifyMsg>(message));
}
