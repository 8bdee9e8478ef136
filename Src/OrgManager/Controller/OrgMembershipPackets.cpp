/*
 * Builds the join and quit stanzas as text and turns their answers into the outcomes the callers
 * act on. Values pass through one of two escapes, depending on whether they land in an attribute
 * or in the comma-separated table row. The readers test in a fixed order, from no answer at all to
 * the specific codes, and end in a general outcome, so an unknown code still gives a result.
 */
#include "OrgManager/Controller/OrgMembershipPackets.h"

#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Requests/ReplyReaders.h"
#include "Base/Tools/Requests/RequestText.h"
#include "Platform/XMLElement.h"

namespace OrgMembershipPackets {

namespace {

QString esc(const QString& text)
{
    return RequestText::escape(text);
}

// A value inside the comma-separated table row: a "," would start the next column.
QString cell(const QString& text)
{
    return RequestText::tableValue(text);
}

} // namespace

// The columns in <h> and the values in <r> pair up by position, so they must change together. The
// profile id fills both profile-id and user-name. The values go in through one arg() call, so a
// "%1" inside a value isn't replaced in turn.
QString joinByCode(const QString& from, const QString& to, const QString& requestId,
                   const QString& profileId, const QString& orgId, const QString& code)
{
    return QStringLiteral("<iq type='set' from='%1' to = '%2' id='%3'><operate "
                          "xmlns='jabber:iq:group' app='org' oper='add-member-join' "
                          "ser='add-member-key' user='%4'><item><table><h>org-id, "
                          "profile-id,user-name,key-code</h><r>%5,%6,%7,%8</r></table></item>"
                          "</operate></iq>")
        .arg(esc(from), esc(to), esc(requestId), esc(profileId), cell(orgId), cell(profileId),
             cell(profileId), cell(code));
}

QString quit(const QString& from, const QString& to, const QString& requestId,
             const QString& profileId, const QString& memberId)
{
    return QStringLiteral("<iq type='set' from='%1' to = '%2' id='%3'><operate "
                          "xmlns='jabber:iq:group' app='org' oper='remove-member-join' "
                          "ser='remove-member-no-v' user='%4'><item><table><h>member-id</h>"
                          "<r>%5</r></table></item></operate></iq>")
        .arg(esc(from), esc(to), esc(requestId), esc(profileId), cell(memberId));
}

OrgMembershipRequests::JoinOutcome readJoinAnswer(const XMLElementPtr& answer, bool ok)
{
    using Outcome = OrgMembershipRequests::JoinOutcome;
    if (!answer)
        return Outcome::Failed;
    if (!ok) {
        return ReplyReaders::parseErrorCode(answer).code == QLatin1String("0070716")
                   ? Outcome::WrongCode
                   : Outcome::Failed;
    }
    // An answer can arrive as ok and still carry a refusal in its status, so the status is checked
    // before the join counts.
    if (AppCenter::sharedInstance().parserCodeJoinOrg(answer) != QLatin1String("200"))
        return Outcome::WrongCode;
    const XMLElementPtr op = ReplyReaders::payload(answer);
    const XMLElementPtr item = op ? op->elementForName(QStringLiteral("item")) : nullptr;
    // The limit comes with status "200", so it can only be told from a real join by the item's
    // code.
    if (item && item->attribute(QStringLiteral("code")) == QLatin1String("0070726"))
        return Outcome::Limit;
    return Outcome::Joined;
}

OrgMembershipRequests::QuitOutcome readQuitAnswer(const XMLElementPtr& answer, bool ok)
{
    using Outcome = OrgMembershipRequests::QuitOutcome;
    if (!answer)
        return Outcome::NoAnswer;
    // Both signs are needed: an ok answer of another type is read as an error below.
    if (ok && answer->attribute(QStringLiteral("type")) == QLatin1String("result"))
        return Outcome::Quit;
    const AppError error = ReplyReaders::parseErrorCode(answer);
    // The code is tested before the status, so an answer with "0070703" and "403" reads as
    // SuperAdmin.
    if (error.code == QLatin1String("0070703"))
        return Outcome::SuperAdmin;
    if (error.status == QLatin1String("403"))
        return Outcome::AdminInReview;
    return Outcome::Refused;
}

} // namespace OrgMembershipPackets
