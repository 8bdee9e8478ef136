/*
 * Checks the record that the kinds of message share, from the ways it comes into being to the ways
 * it is compared and stored. Records arise from a stanza, a table row, a new outgoing or forwarded
 * message, a file offer or a recall, and the tests pin what these ways fill in and when they give
 * null. Many stanzas are built with withForm() around the voice body below, and the addresses
 * expected for this side follow from the user the fixture signs in.
 */
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Model/NBChatHintMsg.h"
#include "Base/Model/NBChatVoiceMsg.h"
#include "Base/Model/NBMessageMixMsg.h"
#include "Base/Model/NBNotifyMsg.h"
#include "Base/Model/ServerValue.h"
#include "MessageFixture.h"

#include <QtCore/QSet>
#include <typeinfo>

namespace {

// The payload is escaped once, so parsing the stanza leaves it as text in the body, and it takes a
// second parse to yield the voiceRecord element. Its duration 5 turns up again in the forward and
// copy tests.
const QString kVoiceBody =
    QStringLiteral("<body type=\"2\">&lt;voiceRecord duration=\"5\"&gt;&lt;voiceFileUrl&gt;"
                   "http://f/v&lt;/voiceFileUrl&gt;&lt;/voiceRecord&gt;</body>");

} // namespace

// An unknown number must give null and not a bare base record; in the tests below, stanzas of type
// 7 and rows of type 8 are refused as well.
TEST_F(MessageTest, FactoryKnowsExactlyTheFourteenContentTypes)
{
    const QSet<int> known = {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16, 17, 10001};
    for (int type = -2; type <= 10002; ++type) {
        // The loop covers -2 to 29 and then 9990 to 10002, so the numbers next to 10001 are tried
        // on both sides.
        if (type == 30)
            type = 9990; // nothing between
        const AppMessagePtr message = AppMessage::appMsgWithType(type);
        EXPECT_EQ(bool(message), known.contains(type)) << type;
        if (message) {
            EXPECT_EQ(message->contentType, type);
            EXPECT_EQ(message->msgShowArea, 0);
        }
    }
    EXPECT_TRUE(std::dynamic_pointer_cast<NBNotifyMsg>(AppMessage::appMsgWithType(10001)));
    EXPECT_TRUE(std::dynamic_pointer_cast<NBMessageMixMsg>(AppMessage::appMsgWithType(1)));
    EXPECT_TRUE(std::dynamic_pointer_cast<NBChatFileMsg>(AppMessage::appMsgWithType(3)));
}

// The form's status is the unread count, and a count of 0 marks the message read: 3 gives three
// unread, junk counts as 0. The sequence becomes the message id. 9007199254740993 is 2 to the
// power of 53 plus 1, which a double cannot hold, so an id that passed through one would come out
// wrong.
TEST_F(MessageTest, StanzaFormAndServerFields)
{
    const struct
    {
        const char* inner;
        const char* sequence;
        const char* status;
        bool record;
        quint64 unread;
        bool isRead;
    } cases[] = {
        {"", "57", "1", true, 1, false},
        {"", "57", "0", true, 0, true},
        {"", "9007199254740993", "3", true, 3, false},
        {"", "x12", "junk", true, 0, true},
    };
    for (const auto& c : cases) {
        const QString text =
            withForm(QStringLiteral("type=\"chat\" from=\"bob@q/mac\" to=\"me@q/mac\" id=\"u1\""),
                     kVoiceBody, QString::fromLatin1(c.sequence), QString::fromLatin1(c.status));
        const AppMessagePtr message = AppMessage::appMessageWithXmppMsg(xml(text));
        ASSERT_EQ(bool(message), c.record) << c.sequence;
        EXPECT_EQ(message->unReadMsgNum, c.unread);
        EXPECT_EQ(message->isRead, c.isRead);
        EXPECT_EQ(message->sndState, AppMessage::Sent);
        EXPECT_EQ(message->msgId.load(), ServerValue::toInt64(QString::fromLatin1(c.sequence)));
        EXPECT_EQ(message->maxMsgIDFromNet, message->msgId.load());
        EXPECT_EQ(message->msgUuid, QStringLiteral("u1"));
        EXPECT_EQ(message->msgType, QStringLiteral("chat"));
        // The resource after the slash is cut off, and subUser is the part before the @: bob@q/mac
        // gives bob@q and bob.
        EXPECT_EQ(message->fromUser, QStringLiteral("bob@q"));
        EXPECT_EQ(message->toUser, QStringLiteral("me@q"));
        EXPECT_EQ(message->subUser, QStringLiteral("bob"));
        EXPECT_EQ(
            message->msgDate.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
            QStringLiteral("2016-12-14 15:30:12.345"));
    }

    // Without the form, without "status", with the form found only by its namespace.
    EXPECT_FALSE(
        AppMessage::appMessageWithXmppMsg(xml(QStringLiteral("<message type=\"chat\" id=\"a\">") +
                                              kVoiceBody + QStringLiteral("</message>"))));
    const AppMessagePtr noStatus = AppMessage::appMessageWithXmppMsg(
        xml(QStringLiteral("<message type=\"chat\" id=\"a\">") + kVoiceBody +
            QStringLiteral("<x xmlns=\"jabber:x:data\"><field var=\"sequence\"><value>4</value>"
                           "</field></x></message>")));
    ASSERT_TRUE(noStatus);
    EXPECT_EQ(noStatus->unReadMsgNum, 0u);
    // A missing status is not the same as status 0: the unread count is 0 in both cases, but here
    // the message is not marked read.
    EXPECT_FALSE(noStatus->isRead);
    EXPECT_FALSE(noStatus->msgDate.isValid());
}

// The date must match yyyy-MM-dd HH:mm:ss.zzz exactly, in ASCII digits. The table tries a fraction
// that is too long or missing, a T as separator, a letter or a sign among the digits, fullwidth
// digits, and 30 February, which has the right shape but does not exist.
TEST_F(MessageTest, DatesOutsideTheServersFormAreRefusedLikeAnyBadField)
{
    const struct
    {
        QString date;
        bool valid;
    } cases[] = {
        {QStringLiteral("2016-12-14 15:30:12.345"), true},
        // A fraction this long has made the date library divide by zero.
        {QStringLiteral("2016-12-14 15:30:12.") + QString(40, QLatin1Char('7')), false},
        {QStringLiteral("2016-12-14 15:30:12.3456"), false},
        {QStringLiteral("2016-12-14 15:30:12"), false},
        {QStringLiteral("2016-12-14T15:30:12.345"), false},
        {QStringLiteral("2016-12-14 15:30:12.34x"), false},
        {QStringLiteral("+016-12-14 15:30:12.345"), false},
        {QStringLiteral("２０１６-12-14 15:30:12.345"), false},
        {QStringLiteral("2016-02-30 15:30:12.345"), false},
        {QString(100000, QLatin1Char('9')), false},
        {QString(), false},
    };
    for (const auto& c : cases) {
        QString text =
            withForm(QStringLiteral("type=\"chat\" from=\"bob@q/mac\" to=\"me@q/mac\" id=\"d1\""),
                     kVoiceBody);
        // Swaps out the date that withForm() writes, so this literal must stay equal to the one
        // there; otherwise the rows would all test the valid date. Escaping keeps the new text
        // from disturbing the XML around it.
        text.replace(QStringLiteral("2016-12-14 15:30:12.345"), c.date.toHtmlEscaped());
        const AppMessagePtr message = AppMessage::appMessageWithXmppMsg(xml(text));
        // The message stays; only its date is refused.
        ASSERT_TRUE(message) << c.date.left(40).toStdString();
        EXPECT_EQ(message->msgDate.isValid(), c.valid) << c.date.left(40).toStdString();
        // 57 is the default sequence of withForm(), so the rest of the form is still read.
        EXPECT_EQ(message->msgId.load(), 57);
    }
}

// The operator element names the sender, here the signed-in user's own address, so it counts only
// if the stanza comes from the group service. The domain has to be exactly conference.q behind a
// group name: evilconference.q and conference.q.evil merely contain it and fail, and so does the
// bare domain.
TEST_F(MessageTest, GroupSendersAreBelievedOnlyFromTheGroupService)
{
    const struct
    {
        const char* from;
        bool record;
    } cases[] = {
        {"g1@conference.q", true},
        {"g1@conference.q/bob", true},
        {"bob@q/mac", false},
        {"me@q/pc_win", false},
        {"conference.q", false},
        {"g1@evilconference.q", false},
        {"g1@conference.q.evil", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const AppMessagePtr message = AppMessage::appMessageWithXmppMsg(
            xml(withForm(QStringLiteral("type=\"groupchat\" from=\"%1\" to=\"me@q/mac\" id=\"g\"")
                             .arg(QString::fromLatin1(c.from)),
                         QStringLiteral("<operator>me@q/pc_win</operator>") + kVoiceBody)));
        EXPECT_EQ(bool(message), c.record) << c.from;
        if (message) {
            EXPECT_EQ(message->subUser, QStringLiteral("me"));
        }
    }
}

// The stanza type decides how addresses are read. A groupchat keeps the resource in fromUser and
// takes subUser from operator or, without one, from the group name g1; a missing recipient becomes
// the signed-in user's JID. A headline loses its resource, and a sender without an @ stays whole
// as subUser. A chat without addresses leaves them empty yet still gives a record.
TEST_F(MessageTest, SendersOfTheStanzaTypes)
{
    const struct
    {
        const char* attributes;
        const char* inner;
        const char* from;
        const char* to;
        const char* sub;
    } cases[] = {
        {"type=\"groupchat\" from=\"g1@conference.q/bob\" to=\"me@q/mac\"",
         "<operator>carol@q/pc_win</operator>", "g1@conference.q/bob", "me@q", "carol"},
        {"type=\"groupchat\" from=\"g1@conference.q/bob\"", "", "g1@conference.q/bob", "me@q",
         "g1"},
        {"type=\"headline\" from=\"news.service.q/x\" to=\"me@q\"", "", "news.service.q", "me@q",
         "news.service.q"},
        {"type=\"headline\" from=\"dan@q/x\" to=\"me@q\"", "", "dan@q", "me@q", "dan"},
        {"type=\"chat\"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        const AppMessagePtr message = AppMessage::appMessageWithXmppMsg(xml(
            withForm(QString::fromUtf8(c.attributes), QString::fromUtf8(c.inner) + kVoiceBody)));
        ASSERT_TRUE(message) << c.attributes;
        EXPECT_EQ(message->fromUser, QString::fromUtf8(c.from)) << c.attributes;
        EXPECT_EQ(message->toUser, QString::fromUtf8(c.to)) << c.attributes;
        EXPECT_EQ(message->subUser, QString::fromUtf8(c.sub)) << c.attributes;
    }
}

// Whether a broken payload costs the record depends on the kind: mixed needs its sections and file
// its fileUrl, while the voice, sms and hint bodies listed here still give a record.
TEST_F(MessageTest, BadStanzasGiveNoRecordOrDefaults)
{
    const QString attrs = QStringLiteral("type=\"chat\" from=\"bob@q\" to=\"me@q\" id=\"b\"");
    const struct
    {
        const char* body;
        bool record;
    } cases[] = {
        {"", false},                                                     // no typed body
        {"<body>hello</body>", false},                                   // no type
        {"<body type=\"7\">x</body>", false},                            // outside the table
        {"<body type=\"abc\">x</body>", false},                          // reads as 0
        {"<body type=\"1\">not xml</body>", false},                      // mixed without sections
        {"<body type=\"3\">&lt;file fileName=\"a\"/&gt;</body>", false}, // file without fileUrl
        {"<body type=\"1\">&lt;!DOCTYPE a [&lt;!ENTITY e \"x\"&gt;]&gt;&lt;sections&gt;&amp;e;"
         "&lt;/sections&gt;</body>",
         false},
        {"<body type=\"2\">&lt;voiceRecord duration=\"oops\"&gt;</body>", true},
        {"<body type=\"2\">&lt;a&gt;&lt;b&gt;</body>", true},
        {"<body type=\"6\"></body>", true},
        {"<body type=\"4\">&lt;sms&gt;&lt;content&gt;&amp;lt;&amp;amp;]]&gt;&lt;/content&gt;"
         "&lt;/sms&gt;</body>",
         true},
    };
    for (const auto& c : cases) {
        const AppMessagePtr message =
            AppMessage::appMessageWithXmppMsg(xml(withForm(attrs, QString::fromUtf8(c.body))));
        EXPECT_EQ(bool(message), c.record) << c.body;
    }
    // An entity bomb nested deeply is refused by the parser, never expanded.
    QString bomb =
        QStringLiteral("<!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
                       "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><sms><content>&b;</content></sms>");
    // The bomb has to be the text of the body. Pasted into withForm() unescaped, it would become
    // part of the stanza's own XML. Expanded, the second entity would be 10 times 10, or 100,
    // letters.
    auto body = XMLElement::create(QStringLiteral("body"));
    body->setAttribute(QStringLiteral("type"), QStringLiteral("4"));
    body->setStringValue(bomb);
    auto stanza = xml(withForm(attrs, QString()));
    // The stanza holds this same body, so the later changes to it need no second addChild().
    stanza->addChild(body);
    const AppMessagePtr refused = AppMessage::appMessageWithXmppMsg(stanza);
    ASSERT_TRUE(refused);
    // An sms survives the loss of its payload, so the record remains, with nothing of the refused
    // text in its body.
    EXPECT_EQ(refused->content(), QStringLiteral("<body type=\"4\"/>"));
    // Depth past the parser's limit.
    QString deep = QStringLiteral("<sections>");
    // The tags are closed again below, so the text is well formed and only its 200 levels can get
    // it refused.
    for (int i = 0; i < 200; ++i)
        deep += QStringLiteral("<d>");
    for (int i = 0; i < 200; ++i)
        deep += QStringLiteral("</d>");
    body->setStringValue(deep + QStringLiteral("</sections>"));
    // Switched to the mixed type because losing the payload is fatal there; as type 4 the record
    // would survive and the refusal would not show as null.
    body->setAttribute(QStringLiteral("type"), QStringLiteral("1"));
    EXPECT_FALSE(AppMessage::appMessageWithXmppMsg(stanza));
    EXPECT_FALSE(AppMessage::appMessageWithXmppMsg(nullptr));
}

// The element is made on the first call and handed out again afterwards, so a message keeps one
// id. The call also writes back to the record: an empty msgUuid gets 32 characters, and fromUser
// becomes the account P-me in lower case with the domain, p-me@q.
TEST_F(MessageTest, OutgoingElementIsBuiltOnceWithATrackedId)
{
    AppMessagePtr message = AppMessage::appMsgWithType(2);
    message->msgType = QStringLiteral("chat");
    message->toUser = QStringLiteral("bob@q");
    const XMLElementPtr first = message->xmppElement();
    EXPECT_EQ(first, message->xmppElement());
    EXPECT_EQ(message->msgUuid.size(), 32);
    EXPECT_EQ(first->attribute(QStringLiteral("id")), message->msgUuid);
    EXPECT_EQ(first->attribute(QStringLiteral("from")), QStringLiteral("p-me@q"));
    EXPECT_EQ(message->fromUser, QStringLiteral("p-me@q"));
    EXPECT_EQ(first->elementsForName(QStringLiteral("body")).size(), 1);

    AppMessagePtr kept = AppMessage::appMsgWithType(2);
    kept->msgUuid = QStringLiteral("given");
    EXPECT_EQ(kept->xmppElement()->attribute(QStringLiteral("id")), QStringLiteral("given"));
}

TEST_F(MessageTest, ConstructorsOfThisSide)
{
    const AppMessagePtr sending =
        AppMessage::sendingMsgWithContentType(1, QStringLiteral("bob@q"), QStringLiteral("chat"));
    ASSERT_TRUE(sending);
    EXPECT_EQ(sending->fromUser, QStringLiteral("me@q"));
    EXPECT_EQ(sending->toUser, QStringLiteral("bob@q"));
    // A message made here carries the profile id in subUser, not the local part of the JID as one
    // read from a stanza does.
    EXPECT_EQ(sending->subUser, QStringLiteral("P-me"));
    EXPECT_EQ(sending->sndState, AppMessage::Sending);
    // The negative id keeps a message made on this side apart from one with a server sequence such
    // as 57.
    EXPECT_LT(sending->msgId.load(), 0);
    EXPECT_EQ(sending->localMsgId.load(), sending->msgId.load());
    EXPECT_EQ(sending->msgUuid.size(), 32);
    EXPECT_TRUE(sending->msgDate.isValid());
    EXPECT_FALSE(AppMessage::sendingMsgWithContentType(9, QStringLiteral("b"), QString()));

    const AppMessagePtr offer = AppMessage::getFileMsgWithfromUser(QStringLiteral("bob@q/mac"));
    EXPECT_TRUE(std::dynamic_pointer_cast<NBChatFileMsg>(offer));
    // The offer is built on this side but reads like a received message: the peer is the sender
    // and the state is Sent.
    EXPECT_EQ(offer->fromUser, QStringLiteral("bob@q"));
    EXPECT_EQ(offer->subUser, QStringLiteral("bob"));
    EXPECT_EQ(offer->toUser, QStringLiteral("me@q"));
    EXPECT_EQ(offer->msgType, QStringLiteral("chat"));
    EXPECT_EQ(offer->sndState, AppMessage::Sent);
    // Local ids count downwards, so the newer message has the lower one.
    EXPECT_LT(offer->msgId.load(), sending->msgId.load());
}

TEST_F(MessageTest, ForwardedCopyIsANewMessageWithTheSameBody)
{
    const AppMessagePtr source = AppMessage::appMessageWithXmppMsg(xml(withForm(
        QStringLiteral("type=\"chat\" from=\"bob@q\" to=\"me@q\" id=\"src\""), kVoiceBody)));
    ASSERT_TRUE(source);
    EXPECT_FALSE(AppMessage::copyMsgWithMsg(nullptr, QString(), QString()));
    // Kind and body come from the source, while id, addresses, type and state are new. The sender
    // is the signed-in user me@q, not bob@q who wrote the original.
    const AppMessagePtr copy = AppMessage::copyMsgWithMsg(source, QStringLiteral("g@conference.q"),
                                                          QStringLiteral("groupchat"));
    auto voice = std::dynamic_pointer_cast<NBChatVoiceMsg>(copy);
    ASSERT_TRUE(voice);
    EXPECT_NE(copy->msgUuid, source->msgUuid);
    EXPECT_LT(copy->msgId.load(), 0);
    // sendingMsgWithContentType() sets the local id to the same negative number; a forwarded copy
    // leaves it at 0.
    EXPECT_EQ(copy->localMsgId.load(), 0);
    EXPECT_EQ(copy->sndState, AppMessage::Sending);
    EXPECT_EQ(copy->content(), source->content());
    EXPECT_EQ(copy->toUser, QStringLiteral("g@conference.q"));
    EXPECT_EQ(copy->msgType, QStringLiteral("groupchat"));
    EXPECT_EQ(copy->fromUser, QStringLiteral("me@q"));
    EXPECT_EQ(voice->voiceTime, 5);
    EXPECT_EQ(voice->voiceUrl, QStringLiteral("http://f/v"));
}

// The hint says you if subUser is the signed-in profile id P-me. Otherwise it uses the sender's
// nickname or, failing that, subUser itself, such as carol; in a groupchat that is the member and
// not the group.
TEST_F(MessageTest, RecallHintTexts)
{
    EXPECT_FALSE(AppMessage::getRecallMsgWithMsg(nullptr));
    const struct
    {
        const char* type;
        const char* sub;
        const char* from;
        const char* hint;
    } cases[] = {
        {"chat", "P-me", "me@q", "你撤回了一条消息"},
        // No record in the cache or the store: the account stands in for the nickname.
        {"groupchat", "carol", "g@conference.q", "carol撤回了一条消息"},
        {"chat", "bob", "bob@q", "bob撤回了一条消息"},
    };
    for (const auto& c : cases) {
        auto recalled = AppMessage::appMsgWithType(1);
        recalled->msgType = QString::fromUtf8(c.type);
        recalled->subUser = QString::fromUtf8(c.sub);
        recalled->fromUser = QString::fromUtf8(c.from);
        recalled->toUser = QStringLiteral("me@q");
        recalled->msgUuid = QStringLiteral("r1");
        recalled->msgId = 77;
        recalled->unReadMsgNum = 4;
        auto hint =
            std::dynamic_pointer_cast<NBChatHintMsg>(AppMessage::getRecallMsgWithMsg(recalled));
        ASSERT_TRUE(hint);
        EXPECT_EQ(hint->hintMSg, QString::fromUtf8(c.hint));
        EXPECT_EQ(hint->msgUuid, QStringLiteral("r1"));
        EXPECT_EQ(hint->msgId.load(), 77);
        EXPECT_EQ(hint->sndState, AppMessage::Sent);
        EXPECT_EQ(hint->unReadMsgNum, 0u);
        // The hint takes over the id and the addresses, so it equals the recalled message although
        // its kind is another.
        EXPECT_TRUE(*hint == *recalled);
    }
    // The sender's cached record names him.
    auto recalled = AppMessage::appMsgWithType(2);
    recalled->msgType = QStringLiteral("chat");
    recalled->subUser = QStringLiteral("bob");
    recalled->fromUser = QStringLiteral("bob@q");
    auto bob = std::make_shared<AppUser>();
    bob->Jid = QStringLiteral("bob@q");
    bob->nickName = QStringLiteral("鲍勃");
    // The JID has to match fromUser, or the message would not keep this record for its sender.
    recalled->setFromUserInfo(bob);
    EXPECT_EQ(
        std::static_pointer_cast<NBChatHintMsg>(AppMessage::getRecallMsgWithMsg(recalled))->hintMSg,
        QStringLiteral("鲍勃撤回了一条消息"));
}

// Two messages are equal if msgUuid and both addresses match; the kind does not count, so a mixed
// and a file message are equal here. The hash uses msgUuid alone, which keeps equal messages on
// equal hashes; messages that differ only in toUser share a hash without being equal.
TEST_F(MessageTest, EqualityHashAndCopy)
{
    auto a = AppMessage::appMsgWithType(1);
    auto b = AppMessage::appMsgWithType(3);
    for (const auto& m : {a, b}) {
        m->fromUser = QStringLiteral("bob@q");
        m->toUser = QStringLiteral("me@q");
        m->msgUuid = QStringLiteral("same");
    }
    EXPECT_TRUE(*a == *b);
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_EQ(std::hash<AppMessage>()(*a), qHash(QStringLiteral("same")));
    b->toUser = QStringLiteral("other@q");
    EXPECT_FALSE(*a == *b);
    EXPECT_TRUE(*b == *b);

    const AppMessagePtr source = AppMessage::appMessageWithXmppMsg(xml(
        withForm(QStringLiteral("type=\"chat\" from=\"bob@q\" to=\"me@q\" id=\"c\""), kVoiceBody)));
    source->bubbleBgSize = QStringLiteral("{1, 2}");
    const AppMessagePtr copy = source->copy();
    // The copy must have the class of the source and not the base class, or the static cast to the
    // voice type below would be invalid.
    EXPECT_EQ(typeid(*copy), typeid(*source));
    EXPECT_TRUE(*copy == *source);
    EXPECT_EQ(copy->msgId.load(), 57);
    EXPECT_EQ(copy->unReadMsgNum, 1u);
    EXPECT_EQ(copy->msgDate, source->msgDate);
    // The bubble size is not carried over, unlike the ids, the date and the voice fields.
    EXPECT_TRUE(copy->bubbleBgSize.isEmpty());
    EXPECT_EQ(std::static_pointer_cast<NBChatVoiceMsg>(copy)->voiceTime, 5);
}

// The id is again one that a double cannot hold. The date column counts seconds with a fraction:
// 1481700612.345 becomes 1481700612345 milliseconds, so reading it must not cut it to whole
// seconds.
TEST_F(MessageTest, RowReadingOfTheBaseColumns)
{
    QVariantMap row = {
        {QStringLiteral("_localMsgId"), 0},
        {QStringLiteral("_msgUuid"), QStringLiteral("u9")},
        {QStringLiteral("_msgID"), QVariant::fromValue<qint64>(9007199254740993LL)},
        {QStringLiteral("_msgType"), QStringLiteral("chat")},
        {QStringLiteral("_contentType"), 2},
        {QStringLiteral("_content"),
         QStringLiteral("<body type=\"2\"><voiceRecord duration=\"3\"><voiceFileUrl>u"
                        "</voiceFileUrl></voiceRecord></body>")},
        {QStringLiteral("_fromUser"), QStringLiteral("bob@q")},
        {QStringLiteral("_toUser"), QStringLiteral("me@q")},
        {QStringLiteral("_subUser"), QStringLiteral("bob")},
        {QStringLiteral("_date"), 1481700612.345},
        {QStringLiteral("_sndState"), -1},
        {QStringLiteral("_isRead"), 1},
        {QStringLiteral("_bubbleBgSize"), QStringLiteral("{10, 20}")},
        {QStringLiteral("_msgShowArea"), 1},
    };
    const AppMessagePtr message = AppMessage::appMessageWithMsgCenterResultRow(row);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->msgId.load(), 9007199254740993LL);
    EXPECT_EQ(message->sndState, -1);
    EXPECT_TRUE(message->isRead);
    EXPECT_EQ(message->msgShowArea, 1);
    EXPECT_EQ(message->msgDate.toMSecsSinceEpoch(), 1481700612345LL);
    EXPECT_EQ(message->bubbleBgSize, QStringLiteral("{10, 20}"));
    EXPECT_EQ(std::static_pointer_cast<NBChatVoiceMsg>(message)->voiceTime, 3);
    EXPECT_TRUE(AppMessage::appMessageWithMsgHelperCenterResultRow(row));

    const QVariantMap back = message->msgCenterRowValues();
    for (const char* column :
         {"_msgUuid", "_msgID", "_msgType", "_contentType", "_content", "_fromUser", "_toUser",
          "_subUser", "_date", "_sndState", "_isRead", "_bubbleBgSize", "_msgShowArea"}) {
        const QString key = QString::fromLatin1(column);
        // Compared as text, so the written type matters: _isRead has to come back as 1, since a
        // bool would read true.
        EXPECT_EQ(back.value(key).toString(), row.value(key).toString()) << column;
    }

    for (const auto& [column, value] :
         {std::pair{"_contentType", QVariant(8)}, std::pair{"_content", QVariant("<body")},
          std::pair{"_content", QVariant("")}}) {
        // Spoils one column at a time. A stored text that does not parse refuses the row even for
        // a voice message, whereas a stanza with a broken voice payload still gives a record.
        QVariantMap bad = row;
        bad.insert(QString::fromLatin1(column), value);
        EXPECT_FALSE(AppMessage::appMessageWithMsgCenterResultRow(bad)) << column;
    }
    // An empty row has no content type to choose a class by, so the result is null.
    EXPECT_FALSE(AppMessage::appMessageWithMsgCenterResultRow({}));
}
