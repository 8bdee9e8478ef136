/*
 * Turns a request relayed by the little helper into a typed record. The text of the body's
 * "package" element is parsed as XML of its own, and the packet's "from" picks one of three
 * readers, which fill the same public fields and map the packet's status text to a StatusType. An
 * answer given by the user is laid over that state and travels in the row's "_fileStatus" column,
 * so a row read back shows it again as long as the packet itself still says Awaiting.
 */
#include "Base/Model/NBInteractionMsg.h"

#include "Base/Model/ServerValue.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/LittleHelperAddress.h"
#include "Platform/XMLElement.h"

namespace {

const QString kConferenceNs = QStringLiteral("conference.vane");

// A null element gives an empty text, so the readers can chain lookups without a check at each
// step: without an "item" the fields read from it simply end up empty.
QString attr(const XMLElementPtr& element, const char* name)
{
    return element ? element->attribute(QString::fromLatin1(name)) : QString();
}

// The packet's number texts ("1", "0", "-1"); an absent one is "not given".
qint64 sexOf(const XMLElementPtr& item)
{
    if (!item || !item->hasAttribute(QStringLiteral("profile-sex")))
        return -1;
    return ServerValue::toInt64(item->attribute(QStringLiteral("profile-sex")));
}

} // namespace

AppMessagePtr NBInteractionMsg::newInstance() const
{
    return std::make_shared<NBInteractionMsg>();
}

// The service's number codes and the plain words map to the same states: "1001005" and "accept"
// both give Accepted. Any text not listed, an empty one included, counts as Awaiting.
quint64 NBInteractionMsg::getStatusType(const QString& statusText)
{
    if (statusText == QLatin1String("1001005") || statusText == QLatin1String("accept"))
        return Accepted;
    if (statusText == QLatin1String("1001006") || statusText == QLatin1String("reject"))
        return Refused;
    if (statusText == QLatin1String("1002005"))
        return Failed;
    if (statusText == QLatin1String("error"))
        return Error;
    return Awaiting;
}

// The answer rides in the row's file state, which no request uses: 1 accepted, 2 refused. A
// later message of the little helper rewrites the row with 0, so its state wins.
void NBInteractionMsg::recordAnswer(quint64 status)
{
    // Only these two states fit the row's 1 and 2; any other call changes nothing.
    if (status != Accepted && status != Refused)
        return;
    statusType = status;
    m_ownAnswer = true;
}

bool NBInteractionMsg::configWithMsgCenterResultRow(const QVariantMap& row)
{
    if (!NBBodyMsg::configWithMsgCenterResultRow(row))
        return false;
    const qint64 kept = ServerValue::int32(row, QStringLiteral("_fileStatus"));
    // The stored number is the state plus one: 1 becomes Accepted (0) and 2 becomes Refused (1). A
    // packet that already carries a final state, such as Failed, is not overlaid.
    if (statusType == Awaiting && (kept == 1 || kept == 2))
        recordAnswer(quint64(kept - 1));
    return true;
}

QVariantMap NBInteractionMsg::msgCenterRowValues()
{
    QVariantMap row = NBBodyMsg::msgCenterRowValues();
    // Written only for the user's own answer, as the inverse of the reading above: Refused (1) is
    // stored as 2. A state that came from the packet leaves the column to the base class.
    if (m_ownAnswer)
        row.insert(QStringLiteral("_fileStatus"), int(statusType) + 1);
    return row;
}

bool NBInteractionMsg::configWithXmppMsg(const XMLElementPtr& message)
{
    if (!NBBodyMsg::configWithXmppMsg(message))
        return false;
    // The sender is tested after the base reader has run, so the fields may already be filled when
    // this returns false.
    return LittleHelperAddress::isHelper(message->attribute(QStringLiteral("from")));
}

AttributedString NBInteractionMsg::sessionContent()
{
    return AttributedString(groupAppliContent);
}

bool NBInteractionMsg::readBody(const XMLElementPtr& body)
{
    NBBodyMsg::readBody(body);
    m_bodyElement = body;
    // Without a package the packet stays null and "from" is empty, so the last branch is taken.
    // The three readers use the packet unchecked and rely on this: a matching "from" proves that
    // it exists.
    const XMLElementPtr package = body ? body->elementForName(QStringLiteral("package")) : nullptr;
    const XMLElementPtr packet =
        package ? XMLElement::parse(package->stringValue()) : XMLElementPtr();
    const QString from = attr(packet, "from");
    if (from == QLatin1String("group.q"))
        readOrgApplication(packet);
    else if (from == QLatin1String("contact.q"))
        readFriendRequest(packet);
    else if (from == QLatin1String("conference.q"))
        readCustomGroup(packet);
    else
        // A request of a kind this client does not know: shown without actions.
        statusType = Error;
    // An unknown kind is accepted too. Its type is not set, so a new record still says
    // FriendRequest, and only statusType tells it apart.
    return true;
}

void NBInteractionMsg::readOrgApplication(const XMLElementPtr& packet)
{
    type = OrgApplication;
    const XMLElementPtr notify = packet->elementForName(QStringLiteral("notify"));
    const XMLElementPtr item = notify ? notify->elementForName(QStringLiteral("item")) : nullptr;
    statusType = getStatusType(attr(item, "action-code"));
    groupAppliContent = attr(item, "info");
    // Without the attribute the field is left as it was, not emptied.
    if (item && item->hasAttribute(QStringLiteral("fail-info")))
        groupAppliFailContent = attr(item, "fail-info");
    thread = attr(item, "thread");
    profileId = attr(item, "profile-id");
    sexType = sexOf(item);
    name = attr(item, "profile-name");
    avatar = attr(item, "profile-avatar");
    phoneNumber = attr(item, "profile-mobile");
}

void NBInteractionMsg::readFriendRequest(const XMLElementPtr& packet)
{
    type = FriendRequest;
    const XMLElementPtr contact = packet->elementForName(QStringLiteral("contact"));
    // The state sits on "contact" itself, while the other values are on its "item".
    statusType = getStatusType(attr(contact, "action"));
    const XMLElementPtr item = contact ? contact->elementForName(QStringLiteral("item")) : nullptr;
    groupAppliContent = attr(item, "info");
    thread = attr(item, "thread");
    jidStr = attr(item, "jid");
    // The account is derived from the JID, as this packet has no profile id that is read; an empty
    // JID is never passed on.
    profileId = jidStr.isEmpty() ? QString() : AppCenter::getAccountFromJID(jidStr);
    phoneNumber = attr(item, "profile-mobile");
    sexType = sexOf(item);
    name = attr(item, "profile-name");
    avatar = attr(item, "profile-avatar");
}

void NBInteractionMsg::readCustomGroup(const XMLElementPtr& packet)
{
    type = CustomGroup;
    const XMLElementPtr conference =
        packet->elementForName(QStringLiteral("conference"), kConferenceNs);
    // Set before the null check: without a "conference" the text is empty, so the state becomes
    // Awaiting and the remaining fields stay untouched.
    statusType = getStatusType(attr(conference, "status"));
    if (!conference)
        return;
    const XMLElementPtr roomjid =
        conference->elementForName(QStringLiteral("roomjid"), kConferenceNs);
    // The room address is taken from the child element first; the attribute of the same name is
    // the fallback.
    roomjidStr = roomjid ? roomjid->stringValue() : QString();
    if (AppCenter::convertNull(roomjidStr))
        roomjidStr = attr(conference, "roomjid");
    // The lookup with an empty namespace goes first, so its match wins over one found by the
    // lookup that names none.
    XMLElementPtr item = conference->elementForName(QStringLiteral("item"), QString());
    if (!item)
        item = conference->elementForName(QStringLiteral("item"));
    groupAppliContent = attr(item, "info");
    thread = attr(item, "thread");
    jidStr = attr(item, "jid");
    profileId = jidStr.isEmpty() ? QString() : AppCenter::getAccountFromJID(jidStr);
    // These attributes have no "profile-" prefix here, and no sex is read, so sexType keeps its -1
    // on a new record.
    phoneNumber = attr(item, "mobile");
    name = attr(item, "name");
    managerStr = attr(item, "manager");
    invitejid = attr(item, "invitejid");
}
