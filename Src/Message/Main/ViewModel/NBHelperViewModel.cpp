/*
 * Connects the helper conversation to its two live streams and to the store. Messages from either
 * stream go through one handler into the base model's `addMessage`, while the base calls back
 * through the delegate methods to page, save and renumber records. Reads come back as closures
 * over plain values, to be run on the store queue; writes go to the store directly in the calling
 * thread.
 */
#include "Message/Main/ViewModel/NBHelperViewModel.h"

#include "Base/Model/AppMessage.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/sqliteDB/DBserver.h"

NBHelperViewModel::NBHelperViewModel(const AppUserPtr& helper) : NBChatViewBaseModel(helper)
{
    // Comes last because the model is its own delegate: the overrides can be reached only once the
    // base part is built.
    initWithNbId(this);
}

NBHelperViewModel::~NBHelperViewModel()
{
    disposableMsgSignal();
}

void NBHelperViewModel::setUpMsgSignal()
{
    const LifeToken token = lifeToken();
    // The handler holds a life token, not the model, so a message that arrives after the model is
    // gone finds null and is dropped.
    const auto add = [token](const AppMessagePtr& message) {
        if (NBChatViewBaseModel* model = alive(token); model && message)
            model->addMessage(message);
    };
    NBUserAgent& agent = NBUserAgent::sharedInstance();
    m_disposableP2pChatHelper = agent.p2pChatHelperMsgSingal().subscribeOnMain(add);
    m_disposableP2pPCSycChatHelper = agent.p2pPcSyncChatHelperMsgSingal().subscribeOnMain(add);
}

void NBHelperViewModel::disposableMsgSignal()
{
    m_disposableP2pChatHelper.dispose();
    m_disposableP2pPCSycChatHelper.dispose();
}

NBChatViewModelBaseDelegate::MessageQuery
NBHelperViewModel::fetchMsgListWithUserId(const QString& jid, qint64 startNum, int num)
{
    return [jid, startNum, num] {
        return DBserver::sharedInstance().fetchMessageListWithUserStartNumNumShowArea(jid, startNum,
                                                                                      num, 0);
    };
}

void NBHelperViewModel::addOrUpdateMessageInDB(const AppMessagePtr& message)
{
    DBserver::sharedInstance().insertHelperChatMsg(message);
}

void NBHelperViewModel::addOrUpdateForwardMessageInDB(const AppMessagePtr& message)
{
    // Forwarded messages use the ordinary chat insert, unlike the conversation's own, which use
    // the helper insert.
    DBserver::sharedInstance().insertChatMsg(message);
}

void NBHelperViewModel::updateDBMsgId(const AppMessagePtr& message)
{
    DBserver::sharedInstance().updateHelperMsgID(message);
}

NBChatViewModelBaseDelegate::MessageQuery
NBHelperViewModel::loadUnReadMsgFromLocal(const QString& jid, qint64 firstUnreadMsgID)
{
    return [jid, firstUnreadMsgID] {
        // The newest number is looked up when the query runs, not when it is built, so messages
        // stored in between count too. With newest 57 and first unread 50, the list is fetched
        // with the bounds 57 and 50.
        DBserver& store = DBserver::sharedInstance();
        const qint64 newest = store.fetchMaxOrMinHelperMsgIDWithUser(jid, QStringLiteral("max"));
        return store.fetchMessageListWithHelper(jid, newest, firstUnreadMsgID);
    };
}

NBChatViewModelBaseDelegate::ListQuery NBHelperViewModel::getAllImagesWithJid(const QString& jid)
{
    return [jid] { return DBserver::sharedInstance().getAllHelperImagesWithJid(jid); };
}
