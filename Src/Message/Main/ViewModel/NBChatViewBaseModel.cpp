/*
 * Keeps one conversation's records, newest at index 0, and reports changes to the list through
 * m_changes. Pages and ranges are read through the delegate, so initWithNbId has to set it before
 * anything loads. m_pageGeneration marks page and range answers meant for a list since replaced,
 * and m_pageLoads makes an older page wait for the one in flight. Changes asked for by senders are
 * queued on the main queue through later, which drops them once the model is gone. The time bars
 * share the cursor msgDate, which each pass sets before it starts.
 */
#include "Message/Main/ViewModel/NBChatViewBaseModel.h"

#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Model/NBInteractionMsg.h"
#include "Base/Tools/NRFileManager/NRFileManager.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/DispatchQueue.h"
#include "Platform/NotificationCenter.h"

#include <typeinfo>
#include <utility>

namespace {

// Also the limit in mergeRecords below which the list is taken to hold the whole history.
constexpr int kModelPageSize = 20;
// A bar needs a gap of more than two minutes.
constexpr double kTimeBarSeconds = 120.0;

// Stands for "no earlier message": the distance from here is so large that the first record gets
// its bar.
QDateTime epoch()
{
    return QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
}

} // namespace

NBChatViewBaseModel::NBChatViewBaseModel(const AppUserPtr& chatUser)
    : m_chatUser(chatUser), m_life(std::make_shared<NBChatViewBaseModel*>(this))
{
    // Without a peer the value -1 leads to an empty message type.
    msgType = msgTypeForInfoType(m_chatUser ? m_chatUser->infoType : -1);
    std::weak_ptr<NBChatViewBaseModel*> token = m_life;
    // The observer holds the token and not the model, so a notification that is already under way
    // finds nothing after the destructor has run.
    m_fileObserver = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("offLineFileSendMessage"), [token](const Notification& note) {
            // Posted on the main queue; the model is only looked at there.
            if (!DispatchQueue::main().isCurrent())
                return;
            // An object of another type comes out as a null message, which sendFileMsgByViewModel
            // ignores.
            if (NBChatViewBaseModel* model = alive(token))
                model->sendFileMsgByViewModel(note.object.value<AppMessagePtr>());
        });
}

NBChatViewBaseModel::~NBChatViewBaseModel()
{
    NotificationCenter::defaultCenter().removeObserver(m_fileObserver);
    // From here on alive returns null, so work still in the main queue is dropped.
    m_life.reset();
}

// A null delegate is allowed and gives a model without storage or paging. Otherwise its signals
// are set up at once, so the delegate must be fully constructed by now.
void NBChatViewBaseModel::initWithNbId(NBChatViewModelBaseDelegate* delegate)
{
    m_delegate = delegate;
    if (m_delegate)
        m_delegate->setUpMsgSignal();
}

// Types 2, 4 and 5 share one message type; unknown values give an empty string.
QString NBChatViewBaseModel::msgTypeForInfoType(int infoType)
{
    switch (infoType) {
    case 0:
        return QStringLiteral("chat");
    case 1:
        return QStringLiteral("groupchat");
    case 2:
    case 4:
    case 5:
        return QStringLiteral("headline");
    default:
        return QString();
    }
}

// Created on first use and never freed, so work that is still queued at exit does not meet a
// destroyed queue.
DispatchQueue& NBChatViewBaseModel::storeQueue()
{
    static DispatchQueue* queue = new DispatchQueue(QStringLiteral("com.NBChatViewModel.store"));
    return *queue;
}

// The token owns only a small cell with the model's address, not the model. The result is
// therefore meant for immediate use on the main queue and not for keeping.
NBChatViewBaseModel* NBChatViewBaseModel::alive(const std::weak_ptr<NBChatViewBaseModel*>& token)
{
    const std::shared_ptr<NBChatViewBaseModel*> life = token.lock();
    return life ? *life : nullptr;
}

// Work for a destroyed model is dropped silently, so nothing that must happen in any case belongs
// in it.
void NBChatViewBaseModel::later(std::function<void(NBChatViewBaseModel&)> work) const
{
    std::weak_ptr<NBChatViewBaseModel*> token = m_life;
    DispatchQueue::main().async([token, work = std::move(work)] {
        if (NBChatViewBaseModel* model = alive(token))
            work(*model);
    });
}

void NBChatViewBaseModel::setMsgRecords(const QList<AppMessagePtr>& records)
{
    m_msgRecords = records;
    m_changes.sendNext({MsgRecordsChange::Reset, 0, m_msgRecords.size()});
}

// The result -1 may go straight into replaceRecord or removeRecord, which ignore it.
qsizetype NBChatViewBaseModel::indexOfRecord(const AppMessage& message) const
{
    for (qsizetype i = 0; i < m_msgRecords.size(); ++i) {
        if (m_msgRecords[i] && m_msgRecords[i]->isEqual(message))
            return i;
    }
    return -1;
}

// Keeps the given order and reports the run as one change: [a, b] at index 0 before c gives a, b,
// c. The index must lie between 0 and the list's size.
void NBChatViewBaseModel::insertRecords(qsizetype index, const QList<AppMessagePtr>& records)
{
    if (records.isEmpty())
        return;
    for (qsizetype i = 0; i < records.size(); ++i)
        m_msgRecords.insert(index + i, records[i]);
    m_changes.sendNext({MsgRecordsChange::Inserted, index, records.size()});
}

void NBChatViewBaseModel::replaceRecord(qsizetype index, const AppMessagePtr& record)
{
    if (!record || index < 0 || index >= m_msgRecords.size())
        return;
    m_msgRecords[index] = record;
    m_changes.sendNext({MsgRecordsChange::Replaced, index, 1});
}

void NBChatViewBaseModel::removeRecord(qsizetype index)
{
    if (index < 0 || index >= m_msgRecords.size())
        return;
    m_msgRecords.removeAt(index);
    m_changes.sendNext({MsgRecordsChange::Removed, index, 1});
}

// Paging

void NBChatViewBaseModel::initOriginData(std::function<void()> loaded)
{
    if (!m_delegate)
        return;
    // Not reported: the first page that follows is.
    m_msgRecords.clear();
    // Raised before the waiting callers are told, so a page that one of them asks for from its
    // callback already belongs to the new list.
    ++m_pageGeneration;
    dropPendingPages();
    loadPage(true, std::move(loaded));
}

void NBChatViewBaseModel::dropPendingPages()
{
    // Their callers learn that no page of theirs is coming.
    const QList<std::function<void()>> dropped = std::exchange(m_pendingOlderPages, {});
    for (const std::function<void()>& loaded : dropped) {
        if (loaded)
            loaded();
    }
}

void NBChatViewBaseModel::addOnePageMessage(std::function<void()> loaded)
{
    // Taken when the page is asked for, not when the queued work runs, so a list replaced in
    // between is noticed.
    const quint64 generation = m_pageGeneration;
    later([generation, loaded = std::move(loaded)](NBChatViewBaseModel& model) {
        // Asked for before the list was replaced: it belongs to the old list.
        if (!model.m_delegate || generation != model.m_pageGeneration) {
            if (loaded)
                loaded();
            return;
        }
        // The offset of an older page is known only once the page before it is in.
        if (model.m_pageLoads > 0) {
            // finishPage takes these up one by one.
            model.m_pendingOlderPages.append(loaded);
            return;
        }
        model.loadPage(false, loaded);
    });
}

void NBChatViewBaseModel::loadPage(bool first, std::function<void()> loaded)
{
    if (!m_delegate || !m_chatUser)
        return;
    // The number of loaded records serves as the offset: with 20 loaded, the next page starts at
    // 20.
    const qint64 offset = first ? 0 : m_msgRecords.size();
    NBChatViewModelBaseDelegate::MessageQuery read =
        m_delegate->fetchMsgListWithUserId(m_chatUser->Jid, offset, kModelPageSize);
    // No read means no page, but the caller still hears that the request is over.
    if (!read) {
        if (loaded)
            loaded();
        return;
    }
    // Paired with the decrease in finishPage.
    ++m_pageLoads;
    const quint64 generation = m_pageGeneration;
    query<QList<AppMessagePtr>>(std::move(read),
                                [first, generation, loaded = std::move(loaded)](
                                    NBChatViewBaseModel& model, QList<AppMessagePtr> page) {
                                    model.finishPage(first, generation, std::move(page), loaded);
                                });
}

void NBChatViewBaseModel::finishPage(bool first, quint64 generation, QList<AppMessagePtr> page,
                                     const std::function<void()>& loaded)
{
    // Done for an outdated page as well, because the count covers every page under way, whichever
    // list it was read for.
    --m_pageLoads;
    // A record stored and shown while its page was being read is shown once.
    page.removeIf(
        [this](const AppMessagePtr& record) { return !record || indexOfRecord(*record) >= 0; });
    // An outdated page is thrown away, yet its caller is still told below.
    if (generation == m_pageGeneration && !page.isEmpty()) {
        updateShowTime(page);
        insertRecords(first ? 0 : m_msgRecords.size(), page);
    }
    if (loaded)
        loaded();
    // Tested after the callback, which may itself have started a load. One waiting page is started
    // here, and its own finish starts the next.
    if (m_pageLoads == 0 && !m_pendingOlderPages.isEmpty())
        loadPage(false, m_pendingOlderPages.takeFirst());
}

// Fills in stored records between two ids that the list may lack. The delegate takes the upper
// bound first.
void NBChatViewBaseModel::mergeStoredRun(qint64 lower, qint64 upper)
{
    if (!m_delegate || !m_chatUser || upper < lower)
        return;
    NBChatViewModelBaseDelegate::MessageQuery read =
        m_delegate->fetchMsgRangeWithUserId(m_chatUser->Jid, upper, lower);
    if (!read)
        return;
    const quint64 generation = m_pageGeneration;
    query<QList<AppMessagePtr>>(std::move(read),
                                [generation](NBChatViewBaseModel& model, QList<AppMessagePtr> run) {
                                    if (generation == model.m_pageGeneration)
                                        model.mergeRecords(std::move(run));
                                });
}

namespace {

// History order: newest first, and for equal times the higher id first.
bool comesBefore(const AppMessage& a, const AppMessage& b)
{
    if (a.msgDate != b.msgDate)
        return a.msgDate > b.msgDate;
    return a.msgId.load() > b.msgId.load();
}

} // namespace

// Puts stored records into their places in the list without moving those already shown. Both sides
// are newest first, so one pass over the two is enough.
void NBChatViewBaseModel::mergeRecords(QList<AppMessagePtr> run)
{
    run.removeIf(
        [this](const AppMessagePtr& record) { return !record || indexOfRecord(*record) >= 0; });
    // A list shorter than one page has nothing left to page in, so records older than its last one
    // may be added at its end.
    const bool wholeList = m_msgRecords.size() < kModelPageSize;
    const AppMessagePtr oldest = m_msgRecords.isEmpty() ? nullptr : m_msgRecords.last();
    if (!wholeList && oldest) {
        // Older than what is loaded: paging reads them in their turn.
        run.removeIf([&](const AppMessagePtr& record) { return !comesBefore(*record, *oldest); });
    }
    std::sort(run.begin(), run.end(),
              [](const AppMessagePtr& a, const AppMessagePtr& b) { return comesBefore(*a, *b); });
    // With 50, 40, 10 shown and 45, 42, 20 coming in, 45 and 42 go in as one block at index 1. The
    // position then moves to 3, passes 40, and 20 goes in at index 4.
    qsizetype at = 0;
    qsizetype next = 0;
    while (next < run.size()) {
        while (at < m_msgRecords.size() &&
               (!m_msgRecords[at] || comesBefore(*m_msgRecords[at], *run[next])))
            ++at;
        QList<AppMessagePtr> block;
        while (next < run.size() && (at >= m_msgRecords.size() || !m_msgRecords[at] ||
                                     comesBefore(*run[next], *m_msgRecords[at])))
            block << run[next++];
        // With equal date and id neither record comes before the other, so neither loop advances.
        // Taking one record here keeps the outer loop from running forever.
        if (block.isEmpty()) {
            block << run[next++];
        }
        // Time bars as a page would set them, from the record just older than the block.
        msgDate =
            at < m_msgRecords.size() && m_msgRecords[at] ? m_msgRecords[at]->msgDate : epoch();
        // From the oldest of the block to the newest, as each bar depends on an older record. The
        // shown record just above the block keeps the bar it had.
        for (qsizetype i = block.size() - 1; i >= 0; --i)
            block[i]->showMsgDate = displayTime(block[i]->msgDate) ? 1 : 0;
        insertRecords(at, block);
        at += block.size();
    }
}

void NBChatViewBaseModel::cleanMsgSignal()
{
    if (m_delegate)
        m_delegate->disposableMsgSignal();
}

// Record list

void NBChatViewBaseModel::addMessage(const AppMessagePtr& message)
{
    if (!message)
        return;
    later([message](NBChatViewBaseModel& model) {
        // Measured before it is known whether the message is already shown; a repeated one gets
        // its old bar back below.
        model.updateShowTimeForNewMsg(message);
        // Only this exact class is matched by msgId alone; other messages are compared with
        // isEqual.
        if (typeid(*message) == typeid(NBInteractionMsg)) {
            for (qsizetype i = 0; i < model.m_msgRecords.size(); ++i) {
                if (model.m_msgRecords[i] &&
                    model.m_msgRecords[i]->msgId.load() == message->msgId.load()) {
                    model.replaceRecord(i, message);
                    return;
                }
            }
        }
        // A message delivered again (offline re-delivery, a second copy) takes the place of the
        // one already shown instead of showing twice.
        const qsizetype loaded = model.indexOfRecord(*message);
        if (loaded >= 0) {
            // The place in the list does not change, so the bar above it does not either.
            message->showMsgDate = model.m_msgRecords[loaded]->showMsgDate;
            model.replaceRecord(loaded, message);
            return;
        }
        model.insertRecords(0, {message});
    });
}

void NBChatViewBaseModel::upadteMsgRecordArray(const AppMessagePtr& message)
{
    if (!message)
        return;
    // The index is looked up when the work runs, as changes queued earlier may have moved the
    // record. A record that is not loaded changes nothing.
    later([message](NBChatViewBaseModel& model) {
        model.replaceRecord(model.indexOfRecord(*message), message);
    });
}

void NBChatViewBaseModel::deleteMessage(const AppMessagePtr& message)
{
    if (!message)
        return;
    // Only the shown list changes; the stored row remains.
    later([message](NBChatViewBaseModel& model) {
        model.removeRecord(model.indexOfRecord(*message));
    });
}

void NBChatViewBaseModel::updateFileMsg(const AppMessagePtr& message)
{
    if (!message)
        return;
    // Written straight to the store, so it works for a model without a delegate too.
    DBserver::sharedInstance().insertChatMsg(message);
    upadteMsgRecordArray(message);
}

void NBChatViewBaseModel::addFileMessage(const AppMessagePtr& message)
{
    const auto file = std::dynamic_pointer_cast<NBChatFileMsg>(message);
    if (!file)
        return;
    // File records of any other message type are not passed on.
    if (file->msgType == QLatin1String("chat"))
        NRFileManager::shareInstance().addOffLineFileToSingleChat(file);
    else if (file->msgType == QLatin1String("groupchat"))
        NRFileManager::shareInstance().addOffLineFileToGroupChat(file);
}

// Replaces the list with the stored records from the first unread one, reported as a single reset.
void NBChatViewBaseModel::loadUnReadMsgFromLocal(const AppUserPtr& user, qint64 firstUnreadMsgID)
{
    if (!m_delegate || !user)
        return;
    NBChatViewModelBaseDelegate::MessageQuery read =
        m_delegate->loadUnReadMsgFromLocal(user->Jid, firstUnreadMsgID);
    if (!read)
        return;
    // Pages still on their way belong to the list being replaced.
    ++m_pageGeneration;
    // Their callers are answered now, before the new records have been read.
    dropPendingPages();
    query<QList<AppMessagePtr>>(std::move(read),
                                [](NBChatViewBaseModel& model, QList<AppMessagePtr> records) {
                                    records.removeAll(nullptr);
                                    model.m_msgRecords.clear();
                                    model.updateShowTime(records);
                                    model.setMsgRecords(records);
                                });
}

void NBChatViewBaseModel::setMessageRead(qint64 row)
{
    // Rows count from the oldest record, the list from the newest: with 5 records row 0 is index 4
    // and row 4 is index 0.
    const qint64 index = m_msgRecords.size() - 1 - row;
    if (row < 0 || index < 0 || index >= m_msgRecords.size())
        return;
    const AppMessagePtr record = m_msgRecords[index];
    record->isRead = true;
    DBserver::sharedInstance().setMsgRead(record, true);
    upadteMsgRecordArray(record);
}

void NBChatViewBaseModel::imageArray(std::function<void(const QStringList&)> done)
{
    // Once read, the list is handed out again as it was, without asking the store.
    if (m_imageArray) {
        if (done)
            done(*m_imageArray);
        return;
    }
    NBChatViewModelBaseDelegate::ListQuery read =
        m_delegate && m_chatUser ? m_delegate->getAllImagesWithJid(m_chatUser->Jid)
                                 : NBChatViewModelBaseDelegate::ListQuery();
    // The empty answer is not kept, so a later call tries the read again.
    if (!read) {
        if (done)
            done({});
        return;
    }
    query<QStringList>(std::move(read),
                       [done = std::move(done)](NBChatViewBaseModel& model, QStringList images) {
                           // When two calls were reading at once, the first answer is kept and
                           // both callers get that same list.
                           if (!model.m_imageArray)
                               model.m_imageArray = images;
                           if (done)
                               done(*model.m_imageArray);
                       });
}

// Time bars

bool NBChatViewBaseModel::displayTime(const QDateTime& date)
{
    if (!date.isValid())
        return false;
    const QDateTime cursor = msgDate.isValid() ? msgDate : epoch();
    // The distance is taken from the cursor, which moves only when a bar is set. At 0, 100 and 200
    // seconds the first and third messages get bars, as 200 exceeds 120. A gap of exactly 120, or
    // an earlier date, gives none.
    const double seconds = double(cursor.msecsTo(date)) / 1000.0;
    if (seconds > kTimeBarSeconds) {
        msgDate = date;
        return true;
    }
    return false;
}

void NBChatViewBaseModel::updateShowTime(const QList<AppMessagePtr>& records)
{
    msgDate = epoch();
    // Runs from the oldest record to the newest. Starting at the epoch gives the oldest record
    // with a valid date a bar.
    for (qsizetype i = records.size() - 1; i >= 0; --i) {
        if (records[i])
            records[i]->showMsgDate = displayTime(records[i]->msgDate) ? 1 : 0;
    }
}

void NBChatViewBaseModel::updateShowTimeForNewMsg(const AppMessagePtr& message)
{
    if (!message)
        return;
    msgDate = epoch();
    // A new message is measured from the newest shown message, not from the last bar. In an empty
    // list the epoch stays and the message gets a bar.
    if (!m_msgRecords.isEmpty() && m_msgRecords.first())
        msgDate = m_msgRecords.first()->msgDate;
    message->showMsgDate = displayTime(message->msgDate) ? 1 : 0;
}

void NBChatViewBaseModel::updateShowTimeForReceiptMsg(const AppMessagePtr& message)
{
    if (!message)
        return;
    msgDate = epoch();
    const qsizetype index = indexOfRecord(*message);
    // A record that is not loaded has no neighbour to compare with, so it is measured from the
    // epoch.
    if (index < 0) {
        message->showMsgDate = displayTime(message->msgDate) ? 1 : 0;
        return;
    }
    // The oldest loaded record keeps the bar it has, as nothing older is there to measure from.
    if (index == m_msgRecords.size() - 1)
        return;
    // The next index holds the next older record.
    msgDate = m_msgRecords[index + 1]->msgDate;
    message->showMsgDate = displayTime(message->msgDate) ? 1 : 0;
}
