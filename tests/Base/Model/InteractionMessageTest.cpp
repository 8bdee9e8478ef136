// ctest-label: unit
#include "Base/Model/NBInteractionMsg.h"
#include "MessageFixture.h"

namespace {

using InteractionMessageTest = MessageTest;

// The body of a helper request carrying `packet` as the package's text.
QString bodyWithPacket(const QString& packet)
{
    auto body = XMLElement::create(QStringLiteral("body"));
    // The same number as the type passed to appMsgWithType() in read().
    body->setAttribute(QStringLiteral("type"), QStringLiteral("15"));
    // The packet goes in as a string value, not as a child element, so text that is no XML can be
    // carried as well.
    auto package = XMLElement::create(QStringLiteral("package"));
    package->setStringValue(packet);
    body->addChild(package);
    return body->compactXMLString();
}

std::shared_ptr<NBInteractionMsg> read(const QString& packet)
{
    // The cast is unchecked and relies on type 15 creating an NBInteractionMsg. The expectation is
    // not fatal, so the message is returned in either case. Packets that make no sense must also
    // configure successfully; they show up in the status instead.
    auto message = std::static_pointer_cast<NBInteractionMsg>(AppMessage::appMsgWithType(15));
    EXPECT_NE(message->ConfigWithBodyStr(bodyWithPacket(packet)), nullptr);
    return message;
}

TEST_F(InteractionMessageTest, FriendRequest)
{
    auto m = read(QStringLiteral(
        "<x from=\"contact.q\"><contact action=\"accept\"><item info=\"加个好友\" thread=\"t1\" "
        "jid=\"P-7@q/phone\" profile-mobile=\"139\" profile-sex=\"1\" profile-name=\"王\" "
        "profile-avatar=\"a.png\"/></contact></x>"));
    EXPECT_EQ(m->type, NBInteractionMsg::FriendRequest);
    EXPECT_EQ(m->statusType, NBInteractionMsg::Accepted);
    EXPECT_EQ(m->jidStr, QStringLiteral("P-7@q/phone"));
    // The packet has no profile id of its own. It is the part of the jid before the "@", while
    // jidStr keeps the whole address with its resource.
    EXPECT_EQ(m->profileId, QStringLiteral("P-7"));
    EXPECT_EQ(m->thread, QStringLiteral("t1"));
    EXPECT_EQ(m->phoneNumber, QStringLiteral("139"));
    EXPECT_EQ(m->sexType, 1);
    EXPECT_EQ(m->name, QStringLiteral("王"));
    EXPECT_EQ(m->avatar, QStringLiteral("a.png"));
    EXPECT_EQ(m->sessionContent().string, QStringLiteral("加个好友"));
}

// Here the profile id comes straight from an attribute, and the action code alone decides the
// status.
TEST_F(InteractionMessageTest, OrganisationApplication)
{
    auto failed = read(QStringLiteral(
        "<x from=\"group.q\"><notify><item action-code=\"1002005\" fail-info=\"已满\" "
        "info=\"申请加入\" thread=\"t2\" profile-id=\"P-8\" profile-name=\"李\"/></notify></x>"));
    EXPECT_EQ(failed->type, NBInteractionMsg::OrgApplication);
    EXPECT_EQ(failed->statusType, NBInteractionMsg::Failed);
    EXPECT_EQ(failed->groupAppliFailContent, QStringLiteral("已满"));
    EXPECT_EQ(failed->groupAppliContent, QStringLiteral("申请加入"));
    EXPECT_EQ(failed->profileId, QStringLiteral("P-8"));
    // Without a sex attribute the value is -1, which keeps "not given" apart from a real number
    // such as the 1 in the friend request.
    EXPECT_EQ(failed->sexType, -1);

    auto waiting =
        read(QStringLiteral("<x from=\"group.q\"><notify><item info=\"i\"/></notify></x>"));
    // With no action code the application counts as still waiting, and the failure text stays
    // null, not merely empty.
    EXPECT_EQ(waiting->statusType, NBInteractionMsg::Awaiting);
    EXPECT_TRUE(waiting->groupAppliFailContent.isNull());
}

TEST_F(InteractionMessageTest, CustomGroupTakesTheRoomFromChildOrAttribute)
{
    // This packet names its attributes without the "profile-" prefix and puts the status on the
    // conference element. P-9 is again cut from the item's jid, while the inviter's address is
    // kept whole.
    auto fromAttribute = read(QStringLiteral(
        "<x from=\"conference.q\"><conference xmlns=\"conference.vane\" status=\"invite\" "
        "roomjid=\"r1@conference.q\"><item info=\"邀请\" jid=\"P-9@q\" mobile=\"138\" name=\"张\" "
        "manager=\"P-1\" invitejid=\"P-2@q\" thread=\"t3\"/></conference></x>"));
    EXPECT_EQ(fromAttribute->type, NBInteractionMsg::CustomGroup);
    EXPECT_EQ(fromAttribute->statusType, NBInteractionMsg::Awaiting);
    EXPECT_EQ(fromAttribute->roomjidStr, QStringLiteral("r1@conference.q"));
    EXPECT_EQ(fromAttribute->profileId, QStringLiteral("P-9"));
    EXPECT_EQ(fromAttribute->managerStr, QStringLiteral("P-1"));
    EXPECT_EQ(fromAttribute->invitejid, QStringLiteral("P-2@q"));
    EXPECT_EQ(fromAttribute->phoneNumber, QStringLiteral("138"));

    auto fromChild = read(QStringLiteral(
        "<x from=\"conference.q\"><conference xmlns=\"conference.vane\" status=\"reject\" "
        "roomjid=\"attr@conference.q\"><roomjid>child@conference.q</roomjid></conference></x>"));
    // Both places name a room here and the child element wins; the attribute is used when there is
    // no child. The missing item does not stop the room and status from being read.
    EXPECT_EQ(fromChild->roomjidStr, QStringLiteral("child@conference.q"));
    EXPECT_EQ(fromChild->statusType, NBInteractionMsg::Refused);
}

TEST_F(InteractionMessageTest, StateTextsAndUnknownPackets)
{
    // Codes and words lead to the same numbers: "1001005" and "accept" both give 0. Texts that are
    // not known, such as "later" or the empty one, give 2 just as "invite" does, so they count as
    // waiting and not as an error.
    const struct
    {
        const char* text;
        quint64 status;
    } states[] = {{"1001005", 0}, {"accept", 0},  {"1001006", 1}, {"reject", 1}, {"1000021", 2},
                  {"invite", 2},  {"1002005", 3}, {"error", 4},   {"later", 2},  {"", 2}};
    for (const auto& s : states)
        EXPECT_EQ(NBInteractionMsg::getStatusType(QString::fromLatin1(s.text)), s.status) << s.text;

    // A service this client does not know, or a package that is no XML, offers no actions.
    for (const QString& packet :
         {QStringLiteral("<x from=\"other.q\"><contact action=\"accept\"/></x>"),
          QStringLiteral("not < xml")}) {
        auto m = read(packet);
        EXPECT_EQ(m->type, NBInteractionMsg::FriendRequest);
        // The type alone looks like a friend request, so the status is what marks the packet as
        // unusable. The first packet says "accept" and still gives Error: an unknown service
        // outweighs its action.
        EXPECT_EQ(m->statusType, NBInteractionMsg::Error);
        EXPECT_TRUE(m->jidStr.isEmpty());
        EXPECT_TRUE(m->profileId.isEmpty());
    }
}

TEST_F(InteractionMessageTest, OnlyTheLittleHelperRelaysRequests)
{
    const QString body = bodyWithPacket(QStringLiteral(
        "<x from=\"contact.q\"><contact action=\"invite\"><item jid=\"P-3@q\"/></contact></x>"));
    // The XMPP body carries the payload as text.
    const XMLElementPtr parsed = xml(body);
    auto xmppBody = XMLElement::create(QStringLiteral("body"));
    xmppBody->setAttribute(QStringLiteral("type"), QStringLiteral("15"));
    // The payload is text on two levels: the packet is text inside the package, and the serialized
    // package is text inside this body. The receiving side has to parse both.
    xmppBody->setStringValue(parsed->elementForName(QStringLiteral("package"))->compactXMLString());
    // The second sender is an ordinary user and the third has the right name on another domain, so
    // neither half of the address is enough by itself.
    for (const auto& [from, accepted] : {std::pair{QStringLiteral("sec.q/server"), true},
                                         {QStringLiteral("alice@q/pc"), false},
                                         {QStringLiteral("sec.other"), false}}) {
        const QString stanza = withForm(QStringLiteral("type=\"chat\" id=\"h1\" from=\"") + from +
                                            QStringLiteral("\" to=\"me@q\""),
                                        xmppBody->compactXMLString());
        const AppMessagePtr record = AppMessage::appMessageWithXmppMsg(xml(stanza));
        // A relayed request from any other sender in the list gives no record at all, not one with
        // an error status.
        EXPECT_EQ(record != nullptr, accepted) << from.toStdString();
        if (record) {
            auto request = std::static_pointer_cast<NBInteractionMsg>(record);
            // Reading P-3 out of "P-3@q" shows that the packet survived both layers of text.
            EXPECT_EQ(request->profileId, QStringLiteral("P-3"));
            EXPECT_EQ(request->statusType, NBInteractionMsg::Awaiting);
        }
    }
}

} // namespace
