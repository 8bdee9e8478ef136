/*
 * Sends the create-group window's requests through the shared XMPP connection and turns the
 * connection's answers into plain callbacks. Callers reach it through shared(), which prefers an
 * installed replacement over the built-in session object. Each callback may be empty and is tested
 * before it is called.
 */
#include "Frame/Controller/SetGroupRequests.h"

#include "Base/Model/AppError.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XmppRequest.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/Signal.h"

namespace {

// Returned by reference so that setShared() can write the same pointer that shared() reads.
SetGroupRequests*& installedSetGroupRequests()
{
    static SetGroupRequests* requests = nullptr;
    return requests;
}

} // namespace

SetGroupRequests::~SetGroupRequests() = default;

void SetGroupRequests::sendIQ(const QString& iq, const QString& tag, Reply done)
{
    // The request itself can be null as well as its IQ, so both cases reach the caller as a null
    // reply.
    auto handler = [done = std::move(done)](const XmppRequestPtr& request, bool ok) {
        if (done)
            done(ok, request ? request->myIQ : nullptr);
    };
    if (tag.isEmpty())
        XMPPManager::sharedInstance().sendIQRequestWithData(iq, std::any(), std::move(handler));
    else
        XMPPManager::sharedInstance().sendIQRequest(iq, tag, std::move(handler));
}

void SetGroupRequests::syncGroups(std::function<void()> done)
{
    XMPPManager::sharedInstance().getMyGroupsInfoWithHintAndBlock(
        [done = std::move(done)](const XmppRequestPtr&, bool) {
            // The pull may end on another thread; the lists and the window live on the main one.
            DispatchQueue::main().async([done] {
                // The table refresh is announced before `done`, so listeners are told first and
                // the caller's follow-up comes after. The success flag is ignored: a failed pull
                // still refreshes and completes.
                XMPPManager::sharedInstance().updateCacheSingal().sendNext(
                    QStringLiteral("刷新群组、讨论组table"));
                if (done)
                    done();
            });
        });
}

void SetGroupRequests::searchUser(const QString& key, int startIndex, Found done)
{
    AppError refusal;
    const QString iq = URLCenter::sharedInstance().searchUser(key, startIndex, &refusal);
    // An empty IQ means no request could be built. `done` then runs before searchUser() returns,
    // so a caller must have its state ready before calling.
    if (iq.isEmpty()) {
        if (done)
            done(false, {});
        return;
    }
    XMPPManager::sharedInstance().sendIQRequestWithData(
        iq, std::any(), [done = std::move(done)](const XmppRequestPtr& request, bool ok) {
            if (!done)
                return;
            if (!ok || !request) {
                done(false, {});
                return;
            }
            done(true, AppCenter::sharedInstance().parseSearchUserProfile(request->myIQ));
        });
}

QString SetGroupRequests::directoryKey(const QString& typed)
{
    QString key = typed;
    // For example, "li,wei" becomes "liwei"; a text of commas alone becomes an empty key.
    key.remove(QLatin1Char(','));
    return key;
}

SetGroupRequests& SetGroupRequests::shared()
{
    static SetGroupRequests session;
    SetGroupRequests* installed = installedSetGroupRequests();
    // The choice is made afresh on each call, so a reference kept across setShared() would still
    // name the earlier object.
    return installed ? *installed : session;
}

void SetGroupRequests::setShared(SetGroupRequests* requests)
{
    installedSetGroupRequests() = requests;
}
