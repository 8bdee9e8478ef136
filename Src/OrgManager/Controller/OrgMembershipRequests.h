#pragma once

#include <QtCore/QString>
#include <functional>

// The membership requests of the organisation manager: joining by code, quitting and the full
// re-pull after either. Completions run on the main thread. The program uses the session's
// requests; window tests install a scripted one with a guard.
class OrgMembershipRequests
{
public:
    enum class JoinOutcome {
        Joined,    // status "200"
        Limit,     // status "200" with the item code "0070726": the user's ten organisations
        WrongCode, // another status, or the error code "0070716"
        Failed,    // another error answer, a time-out, no network
    };
    enum class QuitOutcome {
        Quit,
        SuperAdmin,    // error code "0070703"
        AdminInReview, // error status "403"
        NoAnswer,      // nothing came back: no network or a time-out
        Refused,       // any other error answer
    };
    using JoinDone = std::function<void(JoinOutcome)>;
    using QuitDone = std::function<void(QuitOutcome)>;
    using PullDone = std::function<void(bool ok)>;

    virtual ~OrgMembershipRequests();

    virtual void joinOrgByCode(const QString& orgId, const QString& code, JoinDone done);
    // `profileId` and `memberId` are those of the user's membership of the organisation.
    virtual void quitOrg(const QString& profileId, const QString& memberId, QuitDone done);
    // Pulls all of the signed-in user's data again.
    virtual void getMyAllInfo(PullDone done);

    static OrgMembershipRequests& shared();
    // Not owned; none restores the session's requests. Main thread only.
    static void setShared(OrgMembershipRequests* requests);
};
