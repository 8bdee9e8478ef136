/*
 * Exchanges commands with the server as IQ requests sent through XMPPManager. A sync queries the
 * pending items, turns each into a command object, runs it, and sends its result back in a
 * separate request once the command calls its handler. Commands finish asynchronously, so
 * acknowledgements need not go out in the order of the items.
 */
#include "Base/Tools/Connection/NBCommandChannel.h"

#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/NBCommandBase.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Platform/Log.h"
#include "Platform/XMLElement.h"

namespace {

// Reduces a finished request to one bool: a request that succeeded but whose answer has type
// "error" still gives false. An empty `handle` is allowed.
XmppRequest::Handler answered(std::function<void(bool)> handle)
{
    return [handle = std::move(handle)](const XmppRequestPtr& request, bool ok) {
        if (handle)
            handle(ok && request && request->myIQ &&
                   request->myIQ->attribute(QStringLiteral("type")) != QLatin1String("error"));
    };
}

} // namespace

void NBCommandChannel::syncCommand()
{
    // The same id goes into the stanza and to sendIQRequest(), so the two must not be generated
    // separately.
    const QString id = AppCenter::sharedInstance().getRequestID();
    XMPPManager::sharedInstance().sendIQRequest(
        URLCenter::sharedInstance().commandQuery(id), id,
        [this](const XmppRequestPtr& request, bool ok) {
            const XMLElementPtr answer = request ? request->myIQ : nullptr;
            if (!ok || !answer ||
                answer->attribute(QStringLiteral("type")) == QLatin1String("error"))
                return;
            const XMLElementPtr command =
                answer->elementForName(QStringLiteral("command"), QStringLiteral("command.vane"));
            if (!command)
                return;
            for (const XMLElementPtr& item : command->elementsForName(QStringLiteral("item"))) {
                const NBCommandPtr run = NBCommandBase::NBCommandWithElement(item);
                // An unknown item is logged and left without an acknowledgement; the items after
                // it still run.
                if (!run) {
                    TLOG_INFO(QStringLiteral("unknown command skipped: %1")
                                  .arg(item->attribute(QStringLiteral("value"))));
                    continue;
                }
                // The command lives until its handler ran.
                run->executeWithCompleteHandle([this, run](const XMLElementPtr& result) {
                    // The outcome of the acknowledgement is dropped, and nothing here sends it
                    // again.
                    confirmCommandExecute(result, [](bool) {});
                });
            }
        });
}

void NBCommandChannel::confirmCommandExecute(const XMLElementPtr& result,
                                             std::function<void(bool)> handle)
{
    const QString id = AppCenter::sharedInstance().getRequestID();
    XMPPManager::sharedInstance().sendIQRequest(
        URLCenter::sharedInstance().commandAck(id, result ? result->compactXMLString() : QString()),
        id, answered(std::move(handle)));
}

// commandRecallAdd() takes the message id before the jid, the reverse of the order here. Both are
// strings, so a mix-up would still compile.
void NBCommandChannel::recallMsgWithJid(const QString& jid, const QString& msgId,
                                        std::function<void(bool)> handle)
{
    const QString id = AppCenter::sharedInstance().getRequestID();
    XMPPManager::sharedInstance().sendIQRequest(
        URLCenter::sharedInstance().commandRecallAdd(id, msgId, jid), id,
        answered(std::move(handle)));
}
