/*
 * Asks the notice service for notice history, the newest sequence and read statuses, and switches
 * a notice conversation on or off. A query goes out as an IQ; its answer is parsed on a global
 * queue and the result is handed to the caller's block on the main queue. On failure an alert is
 * shown and the block gets false or an empty value. The switch has no block, and its outcome is
 * only logged or alerted.
 */
#include "Base/Model/AppMessage.h"
#include "Base/Model/NBNotifyMsg.h"
#include "Base/Tools/Connection/XMPPManager+Private.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Message/Main/Model/NBCacheManager.h"

// Every notice handler is called, also after a failure, so that the notice centre never waits
// for an answer that will not come; the history and the newest sequence say which it was.

void XMPPManager::getRNRecordWithRole(const QString& role, const QString& sequences,
                                      std::function<void(bool ok)> block)
{
    // The one way out of this method: it accepts an empty block and moves the call to the main
    // queue, whichever queue the result was reached on.
    const auto finish = [block](bool ok) {
        if (block)
            DispatchQueue::main().async([block, ok] { block(ok); });
    };
    // The same id goes into the IQ text and to sendIQRequest(), so that the answer can be matched
    // with its request.
    const QString id = AppCenter::sharedInstance().getRequestID();
    const QString text = URLCenter::sharedInstance().getRNoticeWithoutOrgId(
        NBNotifyMsg::noticeServiceJid(), id, sequences, role);
    sendIQRequest(text, id, [this, role, finish](const XmppRequestPtr& request, bool ok) {
        if (!ok) {
            showFailedRequestAlert(QStringLiteral("getRNHistory"), request);
            finish(false);
            return;
        }
        TLOG_DEBUG(QStringLiteral("getRNHistory request success !"));
        // Only the answer travels to the global queue; the request itself is not needed there.
        const XMLElementPtr answer = request->myIQ;
        DispatchQueue::global().async([this, answer, role, finish] {
            const QList<AppMessagePtr> notices = AppCenter::parseRNHistory(answer, role);
            const QMap<QString, AppUserPtr> known = NBCacheManager::sharedInstance().userInfoDic();
            // Senders without a cached profile, each listed once: with "b" cached, notices from
            // "a", "b" and "a" give just "a". Notices without a sender are passed over.
            QStringList missing;
            for (const AppMessagePtr& notice : notices) {
                if (!notice->subUser.isEmpty() && !known.contains(notice->subUser) &&
                    !missing.contains(notice->subUser))
                    missing.append(notice->subUser);
            }
            // With nothing to fetch the caller is answered at once; otherwise only after the
            // profile request has ended.
            if (missing.isEmpty()) {
                finish(true);
                return;
            }
            // The notices are stored; senders whose profiles could not be had show their account.
            getUserProfile(missing, [finish](bool) { finish(true); });
        });
    });
}

void XMPPManager::getMaxRNRNoticeSequenceWithRole(const QString& role,
                                                  std::function<void(bool, qint64)> block)
{
    const auto finish = [block](bool ok, qint64 sequence) {
        if (block)
            DispatchQueue::main().async([block, ok, sequence] { block(ok, sequence); });
    };
    const QString id = AppCenter::sharedInstance().getRequestID();
    // The same query as the history, but with an empty sequence argument; the newest sequence is
    // then read from the answer.
    const QString text = URLCenter::sharedInstance().getRNoticeWithoutOrgId(
        NBNotifyMsg::noticeServiceJid(), id, QString(), role);
    sendIQRequest(text, id, [this, finish](const XmppRequestPtr& request, bool ok) {
        if (!ok) {
            showFailedRequestAlert(QStringLiteral("getMaxRNRecord"), request);
            // The zero is only a filler: the flag tells a failure from a sequence.
            finish(false, 0);
            return;
        }
        TLOG_INFO(QStringLiteral("getMaxRNRecord request success !"));
        const XMLElementPtr answer = request->myIQ;
        DispatchQueue::global().async(
            [answer, finish] { finish(true, AppCenter::parseTheLastRNHistory(answer)); });
    });
}

namespace {

// A read-status request: its answer is read on a global queue and handed to `block` on the main
// queue; a failure hands an empty value.
template <typename Value>
void requestReadStatus(XMPPManager& manager, const QString& iq, const QString& requestId,
                       Value (*parse)(const XMLElementPtr&),
                       std::function<void(const Value&)> block)
{
    // The value is copied into the task, because the parsed result is a temporary that is gone
    // when the main queue gets to it.
    const auto finish = [block](const Value& value) {
        if (block)
            DispatchQueue::main().async([block, value] { block(value); });
    };
    // The manager is held by reference until the answer comes, so it must outlive the request.
    manager.sendIQRequest(
        iq, requestId, [&manager, parse, finish](const XmppRequestPtr& request, bool ok) {
            if (!ok) {
                manager.showFailedRequestAlert(QStringLiteral("getRNUserStatus"), request);
                // An empty list, which the caller cannot tell from an answer that holds no
                // entries.
                finish({});
                return;
            }
            TLOG_DEBUG(QStringLiteral("getRNUserStatus request success !"));
            const XMLElementPtr answer = request->myIQ;
            DispatchQueue::global().async([answer, parse, finish] { finish(parse(answer)); });
        });
}

} // namespace

// The caller has built the IQ already and must pass the id written in it. The parser given below
// fixes the type of the value handed back.
void XMPPManager::getRNoticeStatusNumbers(const QString& iq, const QString& requestId,
                                          std::function<void(const QStringList&)> block)
{
    requestReadStatus(*this, iq, requestId, &AppCenter::parseRNoticeStatusNumbers,
                      std::move(block));
}

void XMPPManager::getRNoticeStatusUsers(const QString& iq, const QString& requestId,
                                        std::function<void(const QVariantList&)> block)
{
    requestReadStatus(*this, iq, requestId, &AppCenter::parseUserStatus, std::move(block));
}

// Serves both directions: `turnOn` goes into the request and also picks the log text on success.
void XMPPManager::registerRNoticeConversation(const QString& orgId, const QString& jid, bool turnOn)
{
    const QString id = AppCenter::sharedInstance().getRequestID();
    sendIQRequest(
        URLCenter::sharedInstance().registerRNoticeConversationWithOrgId(orgId, turnOn, jid, id),
        id, [this, turnOn](const XmppRequestPtr& request, bool ok) {
            if (!ok) {
                showFailedRequestAlert(QStringLiteral("registerRNConversation"), request);
                return;
            }
            TLOG_INFO(turnOn ? QStringLiteral("registerRNConversation request success !")
                             : QStringLiteral("cancel registerRNConversation request success !"));
        });
}
