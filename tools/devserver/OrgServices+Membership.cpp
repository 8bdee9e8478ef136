// Leaving an organisation, joining one by its code (the checks before the join) and the people
// search of the organisation service.

#include "OrgServices+Private.h"
#include "PlatformServer.h"
#include "StreamConnection.h"

#include <algorithm>

using namespace OrgWire;

namespace {

// An error answer with the status the platform gives the refusal: the client tells "403" (an
// administrator still under review) from other refusals by it.
void membershipError(StreamConnection& stream, const XMLElementPtr& iq, const QString& code,
                     const QString& status, const QString& text)
{
    // The request's id is copied so that the client can match the reply to what it sent. The same
    // text goes into both text and desp.
    XMLElementPtr reply = XMLElement::create(QStringLiteral("iq"));
    reply->setAttribute(QStringLiteral("type"), QStringLiteral("error"));
    reply->setAttribute(QStringLiteral("id"), iq->attribute(QStringLiteral("id")));
    reply->setAttribute(QStringLiteral("from"), QStringLiteral("group.q"));
    XMLElementPtr e = XMLElement::create(QStringLiteral("error"));
    e->setAttribute(QStringLiteral("code"), code);
    e->setAttribute(QStringLiteral("status"), status);
    e->setAttribute(QStringLiteral("text"), text);
    e->setAttribute(QStringLiteral("desp"), text);
    reply->addChild(e);
    stream.sendElement(reply);
}

} // namespace

// Ends the sender's membership after four refusals in turn: a malformed request, a membership that
// is not his, an administrator, and an organisation under review. Each answers, records and
// returns before any data changes.
void OrgServices::quitOrg(StreamConnection& stream, const XMLElementPtr& iq,
                          const XMLElementPtr& op, const QString& memberId)
{
    const QString sender = stream.jid().section(u'@', 0, 0);
    if (iq->attribute(QStringLiteral("type")) != QLatin1String("set") ||
        op->attribute(QStringLiteral("ser")) != QLatin1String("remove-member-no-v") ||
        op->attribute(QStringLiteral("user")).trimmed() != sender) {
        membershipError(stream, iq, QStringLiteral("0070700"), QStringLiteral("400"),
                        QStringLiteral("bad request"));
        m_server.record(QStringLiteral("org remove-member-join refused bad-request"));
        return;
    }
    // The search is by membership id and skips removed ones, so leaving twice gets the "no such
    // member" answer the second time. The pointer refers to the stored record, which is changed
    // further down.
    Member* member = nullptr;
    for (Member& m : m_members) {
        if (m.memberId == memberId && !m.removed)
            member = &m;
    }
    // Only the sender's own membership can be left this way.
    if (!member || member->profileId != sender) {
        // Another person's membership gets the same answer as one that does not exist, so the
        // reply does not reveal which ids are in use.
        membershipError(stream, iq, QStringLiteral("0070704"), QStringLiteral("404"),
                        QStringLiteral("no such member"));
        m_server.record(QStringLiteral("org remove-member-join refused no-member"));
        return;
    }
    const auto org = m_orgs.constFind(member->orgId);
    // Tested before the review state, so an administrator gets 0070703 even while his organisation
    // is under review.
    if (member->identity == QStringLiteral("管理员")) {
        membershipError(stream, iq, QStringLiteral("0070703"), QStringLiteral("500"),
                        QStringLiteral("the super administrator cannot quit"));
        m_server.record(QStringLiteral("org remove-member-join %1 0070703").arg(member->orgId));
        return;
    }
    // If the organisation is not found, the review test is passed over and the member can still
    // leave.
    if (org != m_orgs.constEnd() && org->auth == 1) {
        // An organisation still under review (its administrator not yet confirmed) keeps its
        // members.
        membershipError(stream, iq, QStringLiteral("0070705"), QStringLiteral("403"),
                        QStringLiteral("administrator under review"));
        m_server.record(QStringLiteral("org remove-member-join %1 403").arg(member->orgId));
        return;
    }
    // The membership is only flagged, as with org-remove-member, so the directory can report its
    // end. joinByCode() and apply() treat a flagged membership as none, which leaves the way back
    // open.
    member->removed = true;
    member->tag = nextTag();
    // The places in this organisation must go with the membership, or the department summary would
    // still show the person there. Places in other organisations are not touched.
    for (Place& p : m_places) {
        if (p.orgId == member->orgId && p.profileId == member->profileId && !p.removed) {
            p.removed = true;
            p.tag = nextTag();
        }
    }
    answer(stream, iq, operate(QStringLiteral("status='200'"), QString()));
    m_server.record(QStringLiteral("org remove-member-join %1 200").arg(member->orgId));
}

// Checks the request's form and sender before joinByCode(), which takes the profile id from the
// values as it stands. A terminal's request has to come through here, or it could enrol another
// account.
void OrgServices::joinByCodeChecked(StreamConnection& stream, const XMLElementPtr& iq,
                                    const XMLElementPtr& op, const QStringList& values)
{
    // The sender must match twice, in the operation's user attribute and in the second value.
    // Exactly four values are required, the last being the code that joinByCode() reads.
    const QString sender = stream.jid().section(u'@', 0, 0);
    // The code never reaches the record: it is the organisation's invitation credential.
    if (iq->attribute(QStringLiteral("type")) != QLatin1String("set") ||
        op->attribute(QStringLiteral("ser")) != QLatin1String("add-member-key") ||
        op->attribute(QStringLiteral("user")).trimmed() != sender ||
        values.value(1).trimmed() != sender || values.size() != 4) {
        membershipError(stream, iq, QStringLiteral("0070700"), QStringLiteral("400"),
                        QStringLiteral("bad request"));
        m_server.record(QStringLiteral("org add-member-join refused bad-request"));
        return;
    }
    // From here joinByCode() sends the answer itself, including the refusal of a wrong code, so
    // nothing may be answered after the call.
    joinByCode(stream, iq, values);
}

// Sets the state that quitOrg() tests: with 1 members cannot leave, with another number they can.
// searchOrgs() also sends this value to the client.
QStringList OrgServices::authCommand(const QStringList& words)
{
    bool ok = false;
    // A missing or non-numeric second word leaves ok false, and the organisation then stays as it
    // was.
    const int auth = words.value(1).toInt(&ok);
    auto org = m_orgs.find(words.value(0));
    if (org == m_orgs.end() || !ok)
        return {QStringLiteral("ERR usage: org-auth <org-id> <auth>")};
    org->auth = auth;
    // The new tag marks the organisation as changed, as the other commands do for the records they
    // alter.
    org->tag = nextTag();
    return {QStringLiteral("OK")};
}
