/*
 * Sends the membership requests over the shared XMPP connection and hands back a plain outcome.
 * Joining and quitting follow one path: take a request id, build the stanza, send it, read the
 * answer, then post the outcome to the main queue. Callers reach the object through shared(),
 * which prefers an installed replacement to the built-in one.
 */
#include "OrgManager/Controller/OrgMembershipRequests.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XmppRequest.h"
#include "OrgManager/Controller/OrgMembershipPackets.h"
#include "Platform/DispatchQueue.h"

namespace {

// The pointer lives in a function so that it is ready at first use, whatever the order of static
// initialisation. It is returned by reference so setShared can assign to it.
OrgMembershipRequests*& installedMembershipRequests()
{
    static OrgMembershipRequests* requests = nullptr;
    return requests;
}

// The service sits under the signed-in domain: a domain "d" gives "group.d".
QString orgServiceAddress()
{
    return QStringLiteral("group.") + AppCenter::sharedInstance().domain();
}

} // namespace

OrgMembershipRequests::~OrgMembershipRequests() = default;

void OrgMembershipRequests::joinOrgByCode(const QString& orgId, const QString& code, JoinDone done)
{
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    const QString requestId = AppCenter::sharedInstance().getRequestID();
    // The stanza carries the code: it is handed to the stream and never logged here.
    const QString iq = OrgMembershipPackets::joinByCode(
        XMPPManager::sharedInstance().myJID(), QStringLiteral("group.q"), requestId,
        user ? user->profileId : QString(), orgId, code);
    XMPPManager::sharedInstance().sendIQRequest(
        iq, requestId, [done = std::move(done)](const XmppRequestPtr& request, bool ok) {
            // The request may be null, which the reader receives as no answer: Failed here,
            // NoAnswer for a quit. Reading before the switch of queue means only the outcome
            // crosses over.
            const auto outcome =
                OrgMembershipPackets::readJoinAnswer(request ? request->myIQ : nullptr, ok);
            DispatchQueue::main().async([done, outcome] {
                if (done)
                    done(outcome);
            });
        });
}

void OrgMembershipRequests::quitOrg(const QString& profileId, const QString& memberId,
                                    QuitDone done)
{
    // The same id goes into the stanza and to the sender, so the answer can be matched to its
    // request.
    const QString requestId = AppCenter::sharedInstance().getRequestID();
    const QString iq = OrgMembershipPackets::quit(
        XMPPManager::sharedInstance().myJID(), orgServiceAddress(), requestId, profileId, memberId);
    XMPPManager::sharedInstance().sendIQRequest(
        iq, requestId, [done = std::move(done)](const XmppRequestPtr& request, bool ok) {
            const auto outcome =
                OrgMembershipPackets::readQuitAnswer(request ? request->myIQ : nullptr, ok);
            DispatchQueue::main().async([done, outcome] {
                if (done)
                    done(outcome);
            });
        });
}

void OrgMembershipRequests::getMyAllInfo(PullDone done)
{
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    XMPPManager::sharedInstance().getMyAllInfo(user ? user->account : QString(),
                                               [done = std::move(done)](bool ok) {
                                                   // An empty callback is allowed, as in the two
                                                   // requests above.
                                                   if (done)
                                                       done(ok);
                                               });
}

OrgMembershipRequests& OrgMembershipRequests::shared()
{
    static OrgMembershipRequests sessionRequests;
    OrgMembershipRequests* installed = installedMembershipRequests();
    // Looked up on each call, so callers shouldn't keep the reference across a setShared.
    return installed ? *installed : sessionRequests;
}

void OrgMembershipRequests::setShared(OrgMembershipRequests* requests)
{
    // Only the pointer is stored, so the caller must keep the object alive until it installs
    // another or null.
    installedMembershipRequests() = requests;
}
