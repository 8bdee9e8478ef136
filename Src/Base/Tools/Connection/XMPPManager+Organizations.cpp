// Organisation details and summaries.
#include "Base/Model/AppOrganization.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager+Private.h"
#include "Base/Tools/Requests/URLCenter.h"

// The reporter is called only on success, on a global queue and not the main one. A failure goes
// to the pull's failure block instead.
void XMPPManager::getOrgInfoDetail(const QStringList& orgIds, PullReporter reporter)
{
    AppCenter& center = AppCenter::sharedInstance();
    const AppUserPtr user = center.appUser();
    // Without a signed-in user the request goes out with an empty account.
    const QString iq = URLCenter::sharedInstance().getOrgInfoDetail(
        orgIds, user ? user->account : QString(), center.getRequestID());
    sendIQRequestWithData(iq, std::any(), [this, reporter](const XmppRequestPtr& request, bool ok) {
        if (!ok) {
            showFailedRequestAlert(QStringLiteral("getOrgInfo"), request);
            runPullFailureBlock();
            return;
        }
        DispatchQueue::global().async([this, request, reporter] {
            // Parsed before the user's type is adjusted and the reporter called, so that both come
            // after the new details are in.
            AppCenter::sharedInstance().parseOrgsInfoDetail(request->myIQ);
            adjustCurrentUserType();
            if (reporter)
                reporter(QStringLiteral("完成获取组织信息请求！ "));
        });
    });
}

// Like getOrgInfoDetail(), but for a given account, and without adjusting the current user's type.
// The handler gets the request in both cases: on failure straight from the request's callback, on
// success from a global queue. A handler that touches the interface must change to the main queue
// itself.
void XMPPManager::getPersonOrgInfoDetail(const QStringList& orgIds, const QString& account,
                                         XmppRequest::Handler completionHandler)
{
    const QString iq = URLCenter::sharedInstance().getOrgInfoDetail(
        orgIds, account, AppCenter::sharedInstance().getRequestID());
    sendIQRequestWithData(iq, std::any(),
                          [this, completionHandler](const XmppRequestPtr& request, bool ok) {
                              if (!ok) {
                                  // The caller hears of the failure before the alert is shown and
                                  // the pull's failure block runs.
                                  if (completionHandler)
                                      completionHandler(request, false);
                                  showFailedRequestAlert(QStringLiteral("getOrgInfo"), request);
                                  runPullFailureBlock();
                                  return;
                              }
                              DispatchQueue::global().async([request, completionHandler] {
                                  AppCenter::sharedInstance().parseOrgsInfoDetail(request->myIQ);
                                  if (completionHandler)
                                      completionHandler(request, true);
                              });
                          });
}

// The block is called on the main queue, and only on success: after a failure the caller hears
// nothing, so it must not wait for the call.
void XMPPManager::getOrgsInfo(const QStringList& orgIds,
                              std::function<void(const QList<AppOrganizationPtr>&)> block)
{
    const QString iq = URLCenter::sharedInstance().getOrgsSummary(
        orgIds, AppCenter::sharedInstance().getRequestID());
    sendIQRequestWithData(iq, std::any(), [block](const XmppRequestPtr& request, bool ok) {
        if (!ok)
            return;
        DispatchQueue::global().async([request, block] {
            const QList<AppOrganizationPtr> orgs =
                AppCenter::sharedInstance().parseOrgsInfo(request->myIQ);
            DispatchQueue::main().async([block, orgs] {
                if (block)
                    block(orgs);
            });
        });
    });
}

// The result reaches its listeners as a notification, not through a block. The answer is parsed
// directly in the request's callback, without a change of queue.
void XMPPManager::getOrgInfo(const QString& orgId)
{
    const QString iq = URLCenter::sharedInstance().getOrgSummary(
        orgId, AppCenter::sharedInstance().getRequestID());
    sendIQRequestWithData(iq, std::any(), [](const XmppRequestPtr& request, bool ok) {
        if (!ok)
            return;
        const AppOrganizationPtr org = AppCenter::sharedInstance().parseOrgInfo(request->myIQ);
        // An answer that yields no organisation, or one without an id, is not announced.
        if (org && !org->orgId.isEmpty())
            NotificationCenter::defaultCenter().post(QStringLiteral("goToWaitingForAuthentication"),
                                                     QVariant::fromValue(org));
    });
}

// The quiet variant: a failure shows no alert and leaves the pull's failure block alone. The block
// is called either way, on the main queue.
void XMPPManager::getOrgInfoDetail(const QList<AppOrganizationPtr>& orgs,
                                   std::function<void(bool)> block)
{
    QStringList orgIds;
    // Null entries are skipped, so a list of A, null and B asks for A and B.
    for (const AppOrganizationPtr& org : orgs) {
        if (org)
            orgIds.append(org->orgId);
    }
    AppCenter& center = AppCenter::sharedInstance();
    const AppUserPtr user = center.appUser();
    const QString iq = URLCenter::sharedInstance().getOrgInfoDetail(
        orgIds, user ? user->account : QString(), center.getRequestID());
    sendIQRequestWithData(iq, std::any(), [block](const XmppRequestPtr& request, bool ok) {
        if (!ok) {
            if (block)
                DispatchQueue::main().async([block] { block(false); });
            return;
        }
        DispatchQueue::global().async([request, block] {
            AppCenter::sharedInstance().parseOrgsInfoDetail(request->myIQ);
            // Posted after parsing, so a caller told true can rely on the answer having been
            // processed.
            if (block)
                DispatchQueue::main().async([block] { block(true); });
        });
    });
}
