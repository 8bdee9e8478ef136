// Profiles of users and the device token.
#include "Base/Model/AppError.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/HeadPhoto.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager+Private.h"
#include "Base/Tools/Requests/ReplyReaders.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/XMLElement.h"

#include <optional>

void XMPPManager::getUserProfile(const QStringList& accounts, std::function<void(bool)> block)
{
    getUserProfile(accounts, DispatchQueue::main(), std::move(block));
}

// Builds the request on the global queue, parses the reply there too, and reports on backQueue.
// The queue is kept as a plain pointer, so it must outlive the reply, and so must this manager.
void XMPPManager::getUserProfile(const QStringList& accounts, DispatchQueue& backQueue,
                                 std::function<void(bool)> block)
{
    DispatchQueue* queue = &backQueue;
    // The current session is copied here, on the calling thread, because the work below runs later
    // on other threads, where the caller's scope cannot be relied on.
    const QString* asking = DBserver::SessionScope::current();
    const std::optional<QString> session = asking ? std::optional<QString>(*asking) : std::nullopt;
    DispatchQueue::global().async([this, accounts, queue, session, block = std::move(block)] {
        const QString requestId = AppCenter::sharedInstance().getRequestID();
        // The accounts already in the cache go along with the ones asked for, so the request can
        // be built with regard to both.
        const QStringList known = NBCacheManager::sharedInstance().userInfoDic().keys();
        const QString iq =
            URLCenter::sharedInstance().getProfileInfoByAccounts(accounts, known, requestId);
        sendIQRequest(iq, requestId,
                      [queue, block, session](const XmppRequestPtr& request, bool ok) {
                          // A failure skips parsing and leaves the stored profiles alone; block
                          // still hears of it on the queue the caller chose.
                          if (!ok) {
                              if (block)
                                  queue->async([block] { block(false); });
                              return;
                          }
                          DispatchQueue::global().async([request, queue, block, session] {
                              // The profiles go to the store of the session that asked, or nowhere.
                              std::optional<DBserver::SessionScope> scope;
                              // The scope has to open before parsing and lasts to the end of this
                              // lambda. When the caller had no session, none is opened and parsing
                              // runs without one.
                              if (session)
                                  scope.emplace(*session);
                              AppCenter::sharedInstance().parseUserInfoSummary(request->myIQ);
                              if (block)
                                  queue->async([block] { block(true); });
                          });
                      });
    });
}

// The result given to block says only that the request was handed to a connected stream, not that
// the server accepted it. It arrives later on the main queue, even when nothing was sent.
void XMPPManager::unRegistDeviceTokenWithBlock(std::function<void(bool)> block)
{
    // Sign-out clears the session right after this call, so the request is written on the main
    // stream at once: routed later it would go out on the next connection, under whoever signs in
    // then.
    const QString requestId = AppCenter::sharedInstance().getRequestID();
    // An empty token takes the place of the device's own. A request text that does not parse gives
    // null and counts as not sent.
    const XMLElementPtr iq =
        XMLElement::parse(URLCenter::sharedInstance().uploadDeviceTokenToServer({}, requestId));
    const bool sent = iq && d->stream->isConnected();
    if (sent) {
        d->stream->sendElement(iq);
        TLOG_INFO(QStringLiteral("unRegist devicetoken request sent"));
    } else {
        TLOG_INFO(QStringLiteral("unRegist devicetoken request not sent: no session"));
    }
    if (block)
        DispatchQueue::main().async([block, sent] { block(sent); });
}

void XMPPManager::sendDeviceToken()
{
    // The token is read when this work runs, not when the method is called, so a token set in
    // between is the one sent.
    DispatchQueue::global().async([this] {
        AppCenter& center = AppCenter::sharedInstance();
        const QString requestId = center.getRequestID();
        const QString iq =
            URLCenter::sharedInstance().uploadDeviceTokenToServer(center.deviceToken(), requestId);
        sendIQRequest(iq, requestId, [this](const XmppRequestPtr& request, bool ok) {
            if (ok)
                TLOG_INFO(QStringLiteral("devicetoken request success !"));
            else
                showFailedRequestAlert(QStringLiteral("devicetoken"), request);
        });
    });
}

// The handler runs directly in the reply callback, without a change of queue, so it must not
// assume the main thread. On success the reply is parsed before the handler is called, which lets
// the handler rely on the updated data.
void XMPPManager::getPersonInfoAccount(const QString& account,
                                       XmppRequest::Handler completionHandler)
{
    const QString iq = URLCenter::sharedInstance().getMemberProfileByAccount(
        account, QString(), AppCenter::sharedInstance().getRequestID());
    sendIQRequestWithData(iq, QString(),
                          [this, completionHandler](const XmppRequestPtr& request, bool ok) {
                              if (!ok) {
                                  showFailedRequestAlert(QStringLiteral("my detail info"), request);
                                  if (completionHandler)
                                      completionHandler(request, false);
                                  return;
                              }
                              TLOG_INFO(QStringLiteral("person detail info request success !"));
                              AppCenter::sharedInstance().parsePersonOMDInfo(request);
                              if (completionHandler)
                                  completionHandler(request, true);
                          });
}

// Reports one of three words: "requestFailed", "hasChanged" or "noChange". Passing the user's eTag
// along with the request ties the question to the version already held. A null user is tolerated
// and sends an empty account and eTag.
void XMPPManager::getUserDetailInfo(const AppUserPtr& user,
                                    std::function<void(const QString&)> block)
{
    const QString account = user ? user->account : QString();
    const QString eTag = user ? user->eTag : QString();
    const QString iq = URLCenter::sharedInstance().getMemberProfileByAccount(
        account, eTag, AppCenter::sharedInstance().getRequestID());
    sendIQRequestWithData(iq, eTag, [this, block](const XmppRequestPtr& request, bool ok) {
        if (!ok) {
            showFailedRequestAlert(QStringLiteral("getUserDetailInfo"), request);
            // This runs in the reply callback, while the other two outcomes come from the global
            // queue. A block that touches the interface has to move to the main thread itself.
            if (block)
                block(QStringLiteral("requestFailed"));
            return;
        }
        TLOG_INFO(QStringLiteral("getUserDetailInfo request success !"));
        DispatchQueue::global().async([request, block] {
            // The parser's return value alone decides between the two words, so a reply it finds
            // nothing new in still counts as a successful request.
            const bool changed = AppCenter::sharedInstance().parsePersonOMDInfo(request);
            if (block)
                block(changed ? QStringLiteral("hasChanged") : QStringLiteral("noChange"));
        });
    });
}

// The caller supplies the finished request and its id, which must belong together for the reply to
// be matched. Parsing stays on the global queue and only the finished list goes to the main queue.
// After a failure the alert is the only report; block is not called.
void XMPPManager::getHeadPhotos(const QString& iq, const QString& requestId,
                                std::function<void(const QList<HeadPhotoPtr>&)> block)
{
    DispatchQueue::global().async([this, iq, requestId, block = std::move(block)] {
        sendIQRequest(iq, requestId, [this, block](const XmppRequestPtr& request, bool ok) {
            if (!ok) {
                showFailedRequestAlert(QStringLiteral("getHeadPhotos"), request);
                return;
            }
            TLOG_INFO(QStringLiteral("getHeadPhotos request success !"));
            DispatchQueue::global().async([request, block] {
                const QList<HeadPhotoPtr> photos =
                    AppCenter::sharedInstance().parseHeadPhotos(request->myIQ);
                if (block)
                    DispatchQueue::main().async([block, photos] { block(photos); });
            });
        });
    });
}

// On the main queue, block gets either true with the number to use and an empty code, or false
// with an empty number and the error code.
void XMPPManager::makePhone(const QString& iq, const QString& requestId,
                            std::function<void(bool, const QString&, const QString&)> block)
{
    sendIQRequest(iq, requestId, [this, block](const XmppRequestPtr& request, bool ok) {
        if (!ok) {
            // The request itself may be null on failure, so a null element is passed on in that
            // case instead of reading through it.
            const AppError error =
                AppCenter::parseErrorCode(request ? request->myIQ : XMLElementPtr());
            if (block)
                DispatchQueue::main().async([block, code = error.code] { block(false, {}, code); });
            showFailedRequestAlert(QStringLiteral("makePhone"), request);
            return;
        }
        const XMLElementPtr payload = ReplyReaders::payload(request->myIQ);
        // Only a payload of type "voice" goes on to block.
        if (!payload || payload->attribute(QStringLiteral("type")) != QLatin1String("voice"))
            return;
        // A voice payload without this child still reports success, with an empty number, so block
        // should check the number before using it.
        const XMLElementPtr tel = payload->elementForName(QStringLiteral("tessel-tel"));
        const QString number = tel ? tel->stringValue() : QString();
        if (block)
            DispatchQueue::main().async([block, number] { block(true, number, {}); });
    });
}
