/*
 * Builds the XMPP requests that read login state, departments and member summaries of an
 * organisation, and defines the group service address that the account requests also use. Each
 * method returns the stanza text and sends nothing. The user's own profile id and root tag come
 * from the session user, while other ids and tags are arguments. Missing user data becomes empty
 * attributes, so a stanza is returned even when nobody is logged in.
 */
#include "Base/Model/AppDepartment.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Requests/RequestText.h"
#include "Base/Tools/Requests/URLCenter.h"

namespace {

QString e(const QString& text)
{
    return RequestText::escape(text);
}

// May be null when no user is set, so callers test it before reading a field.
AppUserPtr me()
{
    return AppCenter::sharedInstance().appUser();
}

} // namespace

// Reads the domain on each call and keeps no copy, so the address follows a change of domain in
// the session.
QString URLCenter::groupService()
{
    return QStringLiteral("group.") + AppCenter::sharedInstance().domain();
}

QString URLCenter::getLoginStatusWithRequestID(const QString& requestId) const
{
    const AppUserPtr user = me();
    const QString profileId = user ? user->profileId : QString();
    // The third marker appears twice, and arg fills every occurrence, so the user attribute and
    // the table cell carry the same profile id from one argument.
    return QStringLiteral("<iq id='%1' type='get' to='%2'><operate xmlns='jabber:iq:group' "
                          "app='org' oper='get-login-status' user='%3'><item><table><h>profile-id"
                          "</h><r>%3</r></table></item></operate></iq>")
        .arg(e(requestId), e(groupService()), e(profileId));
}

// Draws its own request id. Use the other overload when the reply has to be matched to an id the
// caller already holds.
QString URLCenter::getRootDept() const
{
    return getRootDept(AppCenter::sharedInstance().getRequestID());
}

QString URLCenter::getRootDept(const QString& requestId) const
{
    const AppUserPtr user = me();
    const QString profileId = user ? user->profileId : QString();
    // Without a user the tag is empty, and the etag attribute is still present in the item.
    const QString tag = user ? user->rootETag : QString();
    return QStringLiteral("<iq id='%1' type='get' to='%2'><operate xmlns='jabber:iq:group' "
                          "app='org' oper='get-dept-root' user='%3'><item etag='%4'><table><h>"
                          "profile-id</h><r>%3</r></table></item></operate></iq>")
        .arg(e(requestId), e(groupService()), e(profileId), e(tag));
}

// The department id is used twice, as the data attribute and as the first cell, so both always
// agree. The second cell, root-type, is 1 when caeal is set and 0 otherwise.
QString URLCenter::getDeptSummary(const AppDepartment& department, const QString& requestId) const
{
    return QStringLiteral("<iq id='%1' type='get' to='%2'><operate xmlns='jabber:iq:group' "
                          "app='org' oper='get-all-member-summary-dept' data='%3'><item etag='%4'>"
                          "<table><h>dept-id,root-type</h><r>%3,%5</r></table></item></operate>"
                          "</iq>")
        .arg(e(requestId), e(groupService()), e(department.departmentId), e(department.eTag),
             QString::number(department.caeal ? 1 : 0));
}

// Sends the same item three times, in the same number as the tagged overload, but without etag
// attributes. No recipient address is set in either overload.
QString URLCenter::getAllSummaryInfoByProfileID(const QString& profileId,
                                                const QString& requestId) const
{
    const QString item =
        QStringLiteral("<item><table><h>profile-id</h><r>%1</r></table></item>").arg(e(profileId));
    // The item already holds the escaped profile id, so it is inserted as markup. Escaping it
    // again would turn its tags into text.
    return QStringLiteral("<iq type='get' id='%1'><operate xmlns='jabber:iq:group' app='org' "
                          "oper='get-all-member-summary-profile' user='%2'>%3%3%3</operate></iq>")
        .arg(e(requestId), e(profileId), item);
}

QString URLCenter::getAllSummaryInfoByProfileID(const QString& profileId, const QString& requestId,
                                                const QString& eTag1, const QString& eTag2,
                                                const QString& eTag3) const
{
    QString items;
    // The items keep the order eTag1, eTag2, eTag3, and they differ only in their tag, so position
    // is what links a tag to its item. An empty tag still produces an item, which keeps the count
    // at three.
    for (const QString& tag : {eTag1, eTag2, eTag3})
        items += QStringLiteral("<item etag='%1'><table><h>profile-id</h><r>%2</r></table></item>")
                     .arg(e(tag), e(profileId));
    return QStringLiteral("<iq type='get' id='%1'><operate xmlns='jabber:iq:group' app='org' "
                          "oper='get-all-member-summary-profile' user='%2'>%3</operate></iq>")
        .arg(e(requestId), e(profileId), items);
}

// The from attribute is the session's own JID, while profileId names the profile asked about,
// which need not be the user's own.
QString URLCenter::getDepartmentInfobyProfileID(const QString& profileId,
                                                const QString& requestId) const
{
    return QStringLiteral("<iq type='get' from='%1' id='%2'><operate xmlns='jabber:iq:group' "
                          "app='org' oper='get-dept-profile' user='%3'><item><table><h>profile-id"
                          "</h><r>%3</r></table></item></operate></iq>")
        .arg(e(XMPPManager::sharedInstance().myJID()), e(requestId), e(profileId));
}

// Same query as getDepartmentInfobyProfileID, with the tag added to the item.
QString URLCenter::getDepartmentInfoWithETAG(const QString& profileId, const QString& eTag,
                                             const QString& requestId) const
{
    return QStringLiteral("<iq type='get' from='%1' id='%2'><operate xmlns='jabber:iq:group' "
                          "app='org' oper='get-dept-profile' user='%3'><item etag='%4'><table><h>"
                          "profile-id</h><r>%3</r></table></item></operate></iq>")
        .arg(e(XMPPManager::sharedInstance().myJID()), e(requestId), e(profileId), e(eTag));
}
