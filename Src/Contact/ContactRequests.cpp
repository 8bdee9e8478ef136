/*
 * Sends the contact pages' requests through the XMPP manager and reduces each reply to one bool
 * for the caller. The friend and invitation calls share one adapter for this. The phone-book call
 * checks the session first, and the summary call adds parsing and a cache rebuild on a background
 * queue before it reports success. Pages reach all of it through shared(), which prefers an
 * installed object over the built-in one.
 */
#include "Contact/ContactRequests.h"

#include "Base/Model/AppDepartment.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/Connection/XmppRequest.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"

namespace {

ContactRequests*& installedContactRequests()
{
    static ContactRequests* requests = nullptr;
    return requests;
}

// Adapts a bare completion to the manager's handler type by dropping the request; an empty `done`
// is allowed.
XmppRequest::Handler answerOnly(ContactRequests::Done done)
{
    return [done = std::move(done)](const XmppRequestPtr&, bool ok) {
        if (done)
            done(ok);
    };
}

} // namespace

ContactRequests::~ContactRequests() = default;

void ContactRequests::getPhoneBookRelation(Done done)
{
    // A page built before the sign-in asks nothing: the request would travel on a connection of
    // its own ahead of the login.
    const XMPPStream* stream = XMPPManager::sharedInstance().XmppStream();
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    if (!stream || !stream->isAuthenticated() || !user || user->profileId.isEmpty()) {
        // This answer comes before the method returns, so the caller must be ready for its
        // completion when it makes the call.
        if (done)
            done(false);
        return;
    }
    XMPPManager::sharedInstance().getPhoneBookRelationAndBlock(
        [done = std::move(done)](const XmppRequestPtr&, bool rows) {
            if (done)
                done(rows);
        });
}

void ContactRequests::inviteNBUser(const QString& jid, Done done)
{
    XMPPManager::sharedInstance().inviteNBUser(jid, answerOnly(std::move(done)));
}

void ContactRequests::inviteNoneNBUser(const QString& mobile, Done done)
{
    XMPPManager::sharedInstance().inviteNoneNBUser(mobile, answerOnly(std::move(done)));
}

void ContactRequests::deleteFriend(const QString& jid, Done done)
{
    XMPPManager::sharedInstance().deleteFriend(jid, answerOnly(std::move(done)));
}

void ContactRequests::detectPresence(const QStringList& jids, const QString& type,
                                     const QString& objectId)
{
    XMPPManager::sharedInstance().detectPresenceByJidArr(jids, type, objectId);
}

void ContactRequests::refreshDeptSummary(const std::shared_ptr<AppDepartment>& department,
                                         Done done)
{
    // Checked before the department is dereferenced below; this answer too comes before the method
    // returns.
    if (!department) {
        if (done)
            done(false);
        return;
    }
    const QString iq = URLCenter::sharedInstance().getDeptSummary(
        *department, AppCenter::sharedInstance().getRequestID());
    XMPPManager::sharedInstance().sendIQRequestWithData(
        iq, department, [done](const XmppRequestPtr& request, bool ok) {
            if (!ok) {
                TLOG_INFO(QStringLiteral("department summary request faild !"));
                if (done)
                    done(false);
                return;
            }
            // The reply is parsed and the tree rebuilt off the main thread; the answer comes
            // back there once the new tree is published.
            DispatchQueue::global().async([request, done] {
                // False also covers an unchanged version tag, so it need not mean an error; the
                // tree is then left as it is.
                if (!AppCenter::sharedInstance().parseDeptSummary(request)) {
                    DispatchQueue::main().async([done] {
                        if (done)
                            done(false);
                    });
                    return;
                }
                // There is no hop to the main queue here: the success answer relies on the cache
                // to call its completion there.
                NBCacheManager::sharedInstance().cacheDeptTreeDataBlock([done] {
                    if (done)
                        done(true);
                });
            });
        });
}

ContactRequests& ContactRequests::shared()
{
    static ContactRequests sessionRequests;
    ContactRequests* installed = installedContactRequests();
    // The choice is made on each call, so a reference kept from earlier does not follow a later
    // setShared. An installed object must be removed here before it is destroyed.
    return installed ? *installed : sessionRequests;
}

void ContactRequests::setShared(ContactRequests* requests)
{
    installedContactRequests() = requests;
}
