/*
 * Builds the contact service requests for the friend list, phone book synchronisation and friend
 * invitations. Phone book rows are collected with addPhoneMemberStr and then handed to
 * uploadPhoneBookByType, which wraps them in a reply stanza. The invitation methods share
 * contactOperation and differ in the action and item attributes. Apart from the upload, which
 * takes its id from the caller, each stanza draws a request id from the session.
 */
#include "Base/Model/AppPhoneUser.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Requests/RequestText.h"
#include "Base/Tools/Requests/URLCenter.h"

namespace {

QString contactService()
{
    return QStringLiteral("contact.") + AppCenter::sharedInstance().domain();
}

QString newId()
{
    return AppCenter::sharedInstance().getRequestID();
}

// Wraps one item in a contact stanza. The action and itemAttributes are inserted as markup, so
// callers must escape the values inside the attributes first.
QString contactOperation(const QString& action, const QString& itemAttributes)
{
    return QStringLiteral("<iq to='%1' type='set' id='%2'><contact xmlns='contact.vane' "
                          "action='%3'><item %4></item></contact></iq>")
        .arg(RequestText::escape(contactService()), RequestText::escape(newId()), action,
             itemAttributes);
}

} // namespace

QString URLCenter::getFriendList() const
{
    const AppCenter& center = AppCenter::sharedInstance();
    const AppUserPtr user = center.appUser();
    // Joins the JID and the resource with a slash: "ann@host" and "pc" give "ann@host/pc". Without
    // a user, the part before the slash is empty.
    const QString full =
        QStringLiteral("%1/%2").arg(user ? user->Jid : QString(), center.resource());
    // The dataid selects what is negotiated: 0003 here, 0002 in getPhoneBookRelation and 0001 in
    // syncThePhoneBook. The anchor is empty when no user is set.
    return QStringLiteral("<iq id='%1' type='get' to='%2' from='%3'><x xmlns='contact.vane' "
                          "action='negotiate' dataid='0003'><lastAnchor>%4</lastAnchor></x></iq>")
        .arg(RequestText::escape(newId()), RequestText::escape(contactService()),
             RequestText::escape(full),
             RequestText::escape(user ? user->FriendListLastAnchor : QString()));
}

QString URLCenter::getPhoneBookRelation() const
{
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    return QStringLiteral("<iq id='%1' type='get' to='%2'><x xmlns='contact.vane' "
                          "action='negotiate' dataid='0002'><lastAnchor>%3</lastAnchor></x></iq>")
        .arg(RequestText::escape(newId()), RequestText::escape(contactService()),
             RequestText::escape(user ? user->PBRelationLastAnchor : QString()));
}

// This is a result stanza, and in XMPP a result carries the id of the request it answers, so
// requestId must be that id and not a new one. The rows are inserted unescaped because they are
// already markup from addPhoneMemberStr.
QString URLCenter::uploadPhoneBookByType(const QString& synType, const QString& lastAnchor,
                                         const QString& rows, const QString& requestId) const
{
    return QStringLiteral("<iq type='result' to='%1' id='%2'><x xmlns='contact.vane' "
                          "action='syn' dataid='0001' synType='%3'><item><h>luid,name,mobile,"
                          "flag</h>%4</item><lastAnchor>%5</lastAnchor></x></iq>")
        .arg(RequestText::escape(contactService()), RequestText::escape(requestId),
             RequestText::escape(synType), rows, RequestText::escape(lastAnchor));
}

// Returns text with one more row, leaving the argument itself unchanged, so a caller loops by
// feeding each result into the next call. A null contact adds nothing. The cell order must match
// the "luid,name,mobile,flag" header in uploadPhoneBookByType.
QString URLCenter::addPhoneMemberStr(const std::shared_ptr<AppPhoneUser>& contact,
                                     const QString& text)
{
    if (!contact)
        return text;
    // The removal mark -1 travels as its unsigned 64-bit form.
    return text + QStringLiteral("<r>%1,%2,%3,%4</r>")
                      .arg(RequestText::tableValue(contact->recordID),
                           RequestText::tableValue(contact->name),
                           RequestText::tableValue(contact->mobilePhone),
                           QString::number(quint64(contact->flag)));
}

QString URLCenter::syncThePhoneBook() const
{
    return QStringLiteral("<iq id='%1' type='set' to='%2'><x xmlns='contact.vane' "
                          "action='negotiate' dataid='0001'></x></iq>")
        .arg(RequestText::escape(newId()), RequestText::escape(contactService()));
}

// Calls newId() twice, once for the invitation thread and once inside contactOperation for the
// stanza, so the thread is requested separately from the stanza id.
QString URLCenter::inviteNBUser(const QString& jid) const
{
    return contactOperation(QStringLiteral("add"),
                            QStringLiteral("thread='%1' jid='%2'")
                                .arg(RequestText::escape(newId()), RequestText::escape(jid)));
}

QString URLCenter::deleteFriend(const QString& jid) const
{
    return contactOperation(QStringLiteral("delete"),
                            QStringLiteral("thread='%1' jid='%2'")
                                .arg(RequestText::escape(newId()), RequestText::escape(jid)));
}

// Identifies the person by mobile number where inviteNBUser uses a JID, and uses the invite action
// instead of add.
QString URLCenter::inviteNoneNBUser(const QString& mobile) const
{
    return contactOperation(QStringLiteral("invite"),
                            QStringLiteral("thread='%1' mobile='%2' ")
                                .arg(RequestText::escape(newId()), RequestText::escape(mobile)));
}

// The thread comes from the caller because the answer has to name an existing invitation. Only the
// stanza id is drawn here; rejectFriendInvite works the same way.
QString URLCenter::acceptFriendInvite(const QString& thread) const
{
    return contactOperation(QStringLiteral("accept"),
                            QStringLiteral("thread='%1'").arg(RequestText::escape(thread)));
}

QString URLCenter::rejectFriendInvite(const QString& thread) const
{
    return contactOperation(QStringLiteral("reject"),
                            QStringLiteral("thread='%1'").arg(RequestText::escape(thread)));
}
