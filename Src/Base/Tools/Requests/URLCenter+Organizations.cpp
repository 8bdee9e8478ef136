/*
 * Builds the organisation requests for the group service, mostly as small tables: a header lists
 * the columns and each row gives its values, separated by commas. Since a comma ends a cell,
 * builders with a refusal parameter first hand the row's texts to TableRow; if it refuses, they
 * return an empty text, so callers must test for that before sending. The remaining builders have
 * no refusal path. Identity fields come from the signed-in user through the helpers below, which
 * give empty texts when there is no user.
 */
#include "Base/Model/AppError.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Requests/RequestText.h"
#include "Base/Tools/Requests/TableRow.h"
#include "Base/Tools/Requests/URLCenter.h"

namespace {

QString e(const QString& text)
{
    return RequestText::escape(text);
}

// May be null when nobody is signed in; the helpers below test it before reading a field.
AppUserPtr me()
{
    return AppCenter::sharedInstance().appUser();
}

QString myProfileId()
{
    const AppUserPtr user = me();
    return user ? user->profileId : QString();
}

QString myAccount()
{
    const AppUserPtr user = me();
    return user ? user->account : QString();
}

// Prefers the JID stored on the user and derives one from the account only while that is empty.
// Without a user the result is empty, and so is the from attribute built from it.
QString myBareJid()
{
    const AppUserPtr user = me();
    if (!user)
        return QString();
    return user->Jid.isEmpty() ? AppCenter::sharedInstance().userJID(user->account, false)
                               : user->Jid;
}

// One row per id, in list order and with duplicates kept: the ids 7 and 9 give two rows, 7 then 9.
// An empty list gives no rows, which leaves a table with only its header.
QString idRows(const QStringList& ids)
{
    QString rows;
    for (const QString& id : ids)
        rows += QLatin1String("<r>") + e(id) + QLatin1String("</r>");
    return rows;
}

} // namespace

QString URLCenter::searchOrgSummary(const QString& term, int startIndex, const QString& requestId,
                                    AppError* refusal) const
{
    // Only the term needs the check, since the other two cells are numbers. A term such as "a,b"
    // would otherwise turn three cells into four and move the start index out of its column.
    if (!TableRow::accept({term}, refusal))
        return QString();
    // Cells follow the header order: name, start index, page size. The page size is fixed at 10,
    // so the term "abc" with startIndex 20 gives the row "abc,20,10", and a caller that pages on
    // must advance startIndex by 10.
    return QStringLiteral("<iq type='get' to='%1' id='%2'><operate xmlns='jabber:iq:group' "
                          "app='org' oper='search-org-summary' ><item><table desc='org.info'><h>"
                          "name, start-index ,page-size</h><r>%3,%4,10</r></table></item>"
                          "</operate></iq>")
        .arg(e(groupService()), e(requestId), e(term), QString::number(startIndex));
}

QString URLCenter::applyJoinOrg(const QString& orgId, const QString& requestId,
                                AppError* refusal) const
{
    // The order must match the header org-id,profile-id below. TableRow::row returns the finished
    // row, which is why the template neither wraps nor escapes it; an empty result means refusal.
    const QString row = TableRow::row({orgId, myProfileId()}, refusal);
    if (row.isEmpty())
        return QString();
    return QStringLiteral("<iq type='set' to='%1' id='%2'><operate xmlns='jabber:iq:group' "
                          "app='org' oper='add-member-apply'><item><table><h>org-id,profile-id</h>"
                          "%3</table></item></operate></iq>")
        .arg(e(groupService()), e(requestId), row);
}

QString URLCenter::createOrg(const QString& name, const QString& shortName, const QString& contact,
                             const QString& email, const QString& industry,
                             const QString& requestId, const QString& orgType,
                             AppError* refusal) const
{
    // The row order differs from the parameter order: orgType comes before industry here, to match
    // the header's type,industry. Both are plain strings, so swapping them would compile and
    // silently exchange the two columns.
    const QString row =
        TableRow::row({name, shortName, contact, email, orgType, industry}, refusal);
    if (row.isEmpty())
        return QString();
    return QStringLiteral("<iq type='set' to='%1' id='%2'><operate xmlns='jabber:iq:group' "
                          "app='org' oper='add-org-join' ser='add-org-join' user='%3'><item>"
                          "<table desc='org.info'><h>name,abbr-name, contact,email,type,industry"
                          "</h>%4</table></item></operate></iq>")
        .arg(e(groupService()), e(requestId), e(myProfileId()), row);
}

QString URLCenter::getMemberProfileByAccount(const QString& account, const QString& eTag,
                                             const QString& requestId, AppError* refusal) const
{
    // accept() only checks the value; the row is written in the template, so the account still has
    // to be escaped there. The etag sits in an attribute, where a comma does no harm, and is not
    // checked.
    if (!TableRow::accept({account}, refusal))
        return QString();
    // The account is used twice through %3: as the data attribute and as the single cell under the
    // profile-id header.
    return QStringLiteral("<iq type='get' to='%1' id='%2'><operate xmlns='jabber:iq:group' "
                          "app='org' oper='get-member-profile' data='%3'><item etag='%4'><table>"
                          "<h>profile-id</h><r>%3</r></table></item></operate></iq>")
        .arg(e(groupService()), e(requestId), e(account), e(eTag));
}

QString URLCenter::getMemberProfileByPhone(const QString& mobile, const QString& requestId,
                                           AppError* refusal) const
{
    // The number is the only cell of its row, so it is the only value checked; ids and JIDs go
    // into attributes.
    if (!TableRow::accept({mobile}, refusal))
        return QString();
    return QStringLiteral("<iq id='%1' type='get' from='%2' to = '%3'><operate "
                          "xmlns='jabber:iq:group' app='org' oper = 'get-member-mobile'><item>"
                          "<table><h>mobile</h><r>%4</r></table></item></operate></iq>")
        .arg(e(requestId), e(XMPPManager::sharedInstance().myJID()), e(groupService()), e(mobile));
}

QString URLCenter::getOrgApplyInfo(const QString& joinStatus, const QString& requestId,
                                   AppError* refusal) const
{
    // Cells are profile id, then join status, as in the header below. The profile id also appears
    // as the user attribute, where it is escaped separately.
    const QString row = TableRow::row({myProfileId(), joinStatus}, refusal);
    if (row.isEmpty())
        return QString();
    return QStringLiteral("<iq type='get' from='%1' to = '%2' id='%3'><operate "
                          "xmlns='jabber:iq:group' app='org' oper='get-member-apply-info' "
                          "user='%4'><item><table><h>profile-id,join-status</h>%5</table></item>"
                          "</operate></iq>")
        .arg(e(XMPPManager::sharedInstance().myJID()), e(groupService()), e(requestId),
             e(myProfileId()), row);
}

// Appends one item to text and returns the longer text, so a caller builds a list by feeding each
// result into the next call, starting from an empty string. arg() touches only the new item,
// leaving any percent signs in text as they are.
QString URLCenter::addMemberStr(const QString& profileId, const QString& text)
{
    return text + QStringLiteral("<item><table><h>profile-id</h><r>%1</r></table></item>")
                      .arg(e(profileId));
}

QString URLCenter::getOrgInfoDetail(const QStringList& orgIds, const QString& user,
                                    const QString& requestId) const
{
    // The user attribute is the caller's choice here, while the two summary requests put the
    // signed-in account there. All ids travel in one request, one row each.
    return QStringLiteral("<iq type='get' from='%1' to='%2' id='%3'><operate "
                          "xmlns='jabber:iq:group' app='org' oper='get-org' user='%4'><item>"
                          "<table><h>org-id</h>%5</table></item></operate></iq>")
        .arg(e(myBareJid()), e(groupService()), e(requestId), e(user), idRows(orgIds));
}

QString URLCenter::getOrgsSummary(const QStringList& orgIds, const QString& requestId) const
{
    return QStringLiteral("<iq type='get' from='%1' to = '%2' id='%3'><operate "
                          "xmlns='jabber:iq:group' app='org' oper='get-org-summary' user='%4'>"
                          "<item><table><h>org-id</h>%5</table></item></operate></iq>")
        .arg(e(myBareJid()), e(groupService()), e(requestId), e(myAccount()), idRows(orgIds));
}

// The three requests below carry no "to" on the platform's side; they are sent to the group
// service like the others, since nothing else answers them.
QString URLCenter::getOrgSummary(const QString& orgId, const QString& requestId) const
{
    // Same operation as getOrgsSummary with exactly one row, so a change to the request format has
    // to be made in both.
    return QStringLiteral("<iq type='get' from='%1' to='%2' id='%3'><operate "
                          "xmlns='jabber:iq:group' app='org' oper='get-org-summary' user='%4'>"
                          "<item><table><h>org-id</h><r>%5</r></table></item></operate></iq>")
        .arg(e(myBareJid()), e(groupService()), e(requestId), e(myAccount()), e(orgId));
}

QString URLCenter::getDetailOMDbyProfileID(const QString& profileId, const QString& requestId) const
{
    // Sends three items with the same header, but only the first carries the profile id; the rows
    // of the other two are empty. The id is also the user attribute, through the repeated %3.
    return QStringLiteral("<iq type='get' to='%1' id='%2'><operate xmlns='jabber:iq:group' "
                          "app='org' oper='get-member-profile' user='%3'><item><table><h>"
                          "profile-id</h><r>%3</r></table></item><item><table><h>profile-id</h>"
                          "<r></r></table></item><item><table><h>profile-id</h><r></r></table>"
                          "</item></operate></iq>")
        .arg(e(groupService()), e(requestId), e(profileId));
}

QString URLCenter::deleteOrgApplyInfo(const QString& applyId, const QString& requestId) const
{
    // The operation name is given in both ser and oper, and the two must be changed together. The
    // row holds the application's id, not the profile id, which goes in the user attribute.
    return QStringLiteral("<iq id='%1' type='set' from='%2' to='%3'><operate "
                          "xmlns='jabber:iq:group' app='org' ser='remove-member-apply' "
                          "oper='remove-member-apply' user='%4'><item><table><h>member-apply-id"
                          "</h><r>%5</r></table></item></operate></iq>")
        .arg(e(requestId), e(XMPPManager::sharedInstance().myJID()), e(groupService()),
             e(myProfileId()), e(applyId));
}
