/*
 * Sends the requests that change or read group settings, members and invitations, and turns the
 * answers into simpler callbacks. Two handler factories do most of this: settingHandler reduces an
 * answer to a bool and delivers it on the main queue, while errorHandler adds the parsed error and
 * notes member changes in the group cache. The invitation requests pass the caller's handler
 * through untouched. Which thread a callback runs on therefore depends on the method called.
 */
#include "Base/Model/AppError.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Requests/ReplyReaders.h"
#include "Base/Tools/Requests/RequestText.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/XMLElement.h"

namespace {

// Stricter than the handler's ok flag: a missing request, a missing answer or a type other than
// "result" all count as false.
bool isResult(const XmppRequestPtr& request)
{
    return request && request->myIQ &&
           request->myIQ->attribute(QStringLiteral("type")) == QLatin1String("result");
}

// The block hears true only if the request succeeded and the answer is of type "result"; ok with
// another type still gives false, though without the failure alert. Both outcomes reach the block
// on the main queue.
XmppRequest::Handler settingHandler(std::function<void(bool)> block)
{
    return [block](const XmppRequestPtr& request, bool ok) {
        if (!ok) {
            XMPPManager::sharedInstance().showFailedRequestAlert(QStringLiteral("group setting"),
                                                                 request);
            // A request that fails before it is sent or times out ends off the main thread, and
            // callers put their windows back.
            if (block)
                DispatchQueue::main().async([block] { block(false); });
            return;
        }
        TLOG_DEBUG(QStringLiteral("group setting request success !"));
        const bool result = isResult(request);
        if (block)
            DispatchQueue::main().async([block, result] { block(result); });
    };
}

// `groupJid`: a change of that group's members, noted as confirmed before the caller writes it.
XmppRequest::Handler errorHandler(std::function<void(bool, const AppError&)> block,
                                  const QString& groupJid = QString())
{
    // Unlike settingHandler, this calls the block straight from the request's handler, so a caller
    // that touches windows has to change to the main queue itself.
    return [block, groupJid](const XmppRequestPtr& request, bool ok) {
        // Comes before the check for a block, so a confirmed change is noted even when the caller
        // passed none.
        if (ok && !groupJid.isEmpty())
            NBCacheManager::sharedInstance().noteMemberChange(groupJid);
        if (!block)
            return;
        // Success carries a default AppError, so the bool decides the outcome. On failure the
        // request may be null, and the parser then gets a null answer.
        const AppError error =
            ok ? AppError() : AppCenter::parseErrorCode(request ? request->myIQ : nullptr);
        block(ok, error);
    };
}

} // namespace

// The request is sent from a global queue after this method has returned, so the lambda holds
// copies of the text, the id and the block rather than references.
void XMPPManager::setDiscussionGroup(const QString& iq, const QString& requestId,
                                     std::function<void(bool)> block)
{
    DispatchQueue::global().async(
        [this, iq, requestId, block] { sendIQRequest(iq, requestId, settingHandler(block)); });
}

void XMPPManager::setDiscussionGroup(const QString& iq, std::function<void(bool)> block)
{
    DispatchQueue::global().async(
        [this, iq, block] { sendIQRequestWithData(iq, std::any(), settingHandler(block)); });
}

// The block is called only for an answer of type "result". After a failed request it is not called
// at all, so it cannot serve to end a wait.
void XMPPManager::getDiscussionGroup(const QString& iq, const QString& requestId,
                                     std::function<void(const QStringList&)> block)
{
    DispatchQueue::global().async([this, iq, requestId, block] {
        sendIQRequest(iq, requestId, [this, block](const XmppRequestPtr& request, bool ok) {
            if (!ok) {
                showFailedRequestAlert(QStringLiteral("getting"), request);
                return;
            }
            TLOG_INFO(QStringLiteral("getting request success !"));
            QStringList settings;
            const XMLElementPtr payload = ReplyReaders::payload(request->myIQ);
            for (const XMLElementPtr& child :
                 payload ? payload->children() : QList<XMLElementPtr>()) {
                // Values are collected in the order of the answer and without their names, and an
                // absent setting leaves no gap. An answer with invite "1" and subject "Team" gives
                // the list "1", "Team", so a position does not identify a setting.
                const QString name = child->name();
                if (name == QLatin1String("invite") || name == QLatin1String("privacy") ||
                    name == QLatin1String("avatar") || name == QLatin1String("subject"))
                    settings << child->stringValue();
            }
            if (isResult(request) && block)
                DispatchQueue::main().async([block, settings] { block(settings); });
        });
    });
}

void XMPPManager::getAtRemainCountWithJid(const QString& groupJid,
                                          std::function<void(bool, qint64)> block)
{
    // All four values go in through one arg call, so a "%2" inside a jid stays plain text instead
    // of being replaced by a later value.
    const QString iq =
        QStringLiteral("<iq from= '%1' type='get' to='%2' id='%3'><x xmlns='conference.vane' "
                       "action = 'atcount'><roomjid>%4</roomjid></x></iq>")
            .arg(RequestText::escape(myJID()), QStringLiteral("conference.q"),
                 RequestText::escape(AppCenter::sharedInstance().getRequestID()),
                 RequestText::escape(groupJid));
    sendIQRequestWithData(iq, std::any(), [block](const XmppRequestPtr& request, bool ok) {
        // Stays 0 for a failed request, so the block gets false and 0.
        qint64 count = 0;
        if (ok) {
            const XMLElementPtr payload = ReplyReaders::payload(request ? request->myIQ : nullptr);
            const XMLElementPtr atCount =
                payload ? payload->elementForName(QStringLiteral("atcount")) : nullptr;
            // The text " 5 " gives 5; a missing element or text that is no number gives 0 with ok
            // still true.
            count = atCount ? atCount->stringValue().trimmed().toLongLong() : 0;
        }
        if (block)
            DispatchQueue::main().async([block, ok, count] { block(ok, count); });
    });
}

// Passing groupJid to errorHandler makes a success count as a member change of that group, noted
// before the block runs. setCustomGroup does the same.
void XMPPManager::deliverCustomGroup(const QString& groupJid, const QString& ownerJid, qint64 type,
                                     std::function<void(bool, const AppError&)> block)
{
    sendIQRequestWithData(URLCenter::sharedInstance().deliverCustomGroup(groupJid, ownerJid, type),
                          std::any(), errorHandler(std::move(block), groupJid));
}

void XMPPManager::setCustomGroup(const QString& groupJid, const QStringList& adminJids,
                                 const QStringList& memberJids,
                                 std::function<void(bool, const AppError&)> block)
{
    sendIQRequestWithData(
        URLCenter::sharedInstance().setCustomGroup(groupJid, adminJids, memberJids), std::any(),
        errorHandler(std::move(block), groupJid));
}

// This and the two methods below hand the block on directly and note no member change themselves.
void XMPPManager::joinCustomGroupInviteWithJid(const QString& jid, const QString& roomJid,
                                               const QString& inviteJid, const QString& manager,
                                               const QString& thread, const QString& status,
                                               XmppRequest::Handler block)
{
    sendIQRequestWithData(URLCenter::sharedInstance().joinCustomGroupInviteWithJid(
                              jid, roomJid, inviteJid, manager, thread, status),
                          std::any(), std::move(block));
}

void XMPPManager::acceptGroupInvite(const QString& memberApplyId, XmppRequest::Handler block)
{
    sendIQRequestWithData(URLCenter::sharedInstance().acceptGroupInvite(memberApplyId), std::any(),
                          std::move(block));
}

void XMPPManager::rejectGroupInvite(const QString& memberApplyId, XmppRequest::Handler block)
{
    sendIQRequestWithData(URLCenter::sharedInstance().rejectGroupInvite(memberApplyId), std::any(),
                          std::move(block));
}
