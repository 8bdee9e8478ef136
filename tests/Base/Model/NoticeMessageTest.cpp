/*
 * Checks how notices are read from pushed stanzas, history items and database rows, and how they
 * are written back as rows and stanzas. Stanza text is built as a string, parsed by the fixture's
 * xml helper and handed to the NBNotifyMsg readers, which return null for whatever they refuse. A
 * pushed stanza counts only when it comes from the notice service. Whether a record ends up as
 * Sent or Received depends on the shape of the stanza, the history direction or a row column, and
 * the sender fields are filled differently for each.
 */
#include "Base/Model/NBNotifyMsg.h"
#include "MessageFixture.h"

namespace {

// Builds a pushed notice from a chosen sender. Both arguments go in as raw XML. The status field
// can be left out to test its default, and the sequence is larger than 32 bits on purpose.
QString pushed(const QString& from,
               const QString& status = QStringLiteral("<field var=\"status\">"
                                                      "<value>2</value></field>"))
{
    return QStringLiteral("<message type=\"headline\" from=\"") + from +
           QStringLiteral("\" to=\"me@q/mac\" id=\"n1\"><relnotice xmlns=\"relnotice.vane\" "
                          "type=\"notice\"><notice id=\"N-1\" from=\"P-boss\"><subject>放假 &amp; "
                          "&lt;通知&gt; 😀</subject><details>明天 ]]&gt; 放假</details></notice>"
                          "</relnotice><x xmlns=\"jabber:x:data\"><field var=\"sequence\"><value>"
                          "4294967301</value></field><field var=\"date\"><value>2016-12-14 "
                          "15:30:12.345</value></field>") +
           status + QStringLiteral("</x></message>");
}

} // namespace

TEST_F(MessageTest, PushedNoticeFillsTheReceivedRecord)
{
    const NBNotifyMsgPtr notice =
        NBNotifyMsg::notifyMsgWithXmppMsg(xml(pushed(QStringLiteral("relnotice.q"))));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->msgUuid, QStringLiteral("n1"));
    EXPECT_EQ(notice->noticeId, QStringLiteral("N-1"));
    // 4294967301 is 2 to the power of 32 plus 5, so a reader that went through a 32-bit integer
    // would give 5.
    EXPECT_EQ(notice->msgId.load(), 4294967301LL);
    // Entities come back as plain characters, and the emoji, two UTF-16 units in a QString, must
    // arrive whole.
    EXPECT_EQ(notice->titleRN, QStringLiteral("放假 & <通知> 😀"));
    EXPECT_EQ(notice->content(), QStringLiteral("明天 ]]> 放假"));
    EXPECT_EQ(notice->fromUser, QStringLiteral("relnotice.q"));
    // The receiver loses its resource: me@q/mac becomes me@q. The person behind the notice comes
    // from the inner notice element, because the stanza's sender is just the service.
    EXPECT_EQ(notice->toUser, QStringLiteral("me@q"));
    EXPECT_EQ(notice->subUser, QStringLiteral("P-boss"));
    EXPECT_EQ(notice->msgType, QStringLiteral("notice"));
    EXPECT_EQ(notice->noticeType.load(), NBNotifyMsg::Received);
    EXPECT_EQ(notice->weight, 2);
    // The number comes from the status field, here 2. The stanza without that field, further down,
    // gives 0. That one also shows that a sender with a resource, relnotice.q/x, is accepted.
    EXPECT_EQ(notice->unReadMsgNum, 2u);
    EXPECT_EQ(notice->contentType, AppMessage::Notify);
    EXPECT_EQ(notice->sessionContent().string, notice->titleRN);
    EXPECT_TRUE(notice->msgDate.isValid());

    const NBNotifyMsgPtr noStatus =
        NBNotifyMsg::notifyMsgWithXmppMsg(xml(pushed(QStringLiteral("relnotice.q/x"), QString())));
    ASSERT_TRUE(noStatus);
    EXPECT_EQ(noStatus->unReadMsgNum, 0u);
    // A notice stanza has no typed body: the chat factory gives no record for it.
    EXPECT_FALSE(AppMessage::appMessageWithXmppMsg(xml(pushed(QStringLiteral("relnotice.q")))));
}

TEST_F(MessageTest, NoticesFromAnyOtherSenderAreRefused)
{
    // The names extend the service address at the end or the front, use it as a user part or leave
    // it empty. A test by prefix, suffix or substring would accept some of them, so the whole
    // address has to match.
    for (const char* from : {"bob@q", "relnotice.q.evil", "relnotice.qq", "evil.relnotice.q",
                             "relnotice.q@evil", "", "RELNOTICE.Q2"}) {
        EXPECT_FALSE(NBNotifyMsg::notifyMsgWithXmppMsg(xml(pushed(QString::fromLatin1(from)))))
            << from;
    }
    // Also through the history reader.
    EXPECT_FALSE(NBNotifyMsg::notifyMsgWithHistoryItem(xml(pushed(QStringLiteral("bob@q"))),
                                                       QStringLiteral("receiver")));
    // Without the "relnotice" element in its namespace.
    EXPECT_FALSE(NBNotifyMsg::notifyMsgWithXmppMsg(
        xml(QStringLiteral("<message from=\"relnotice.q\"><relnotice "
                           "type=\"notice\"><notice/></relnotice></message>"))));
    EXPECT_FALSE(NBNotifyMsg::notifyMsgWithXmppMsg(nullptr));
}

// The element type "result" marks the answer to a notice this user sent. It differs from a push:
// the sequence is an attribute, the record is Sent, and the sender is the person while the service
// becomes the receiver. The recipients are handed back through the optional list, in document
// order.
TEST_F(MessageTest, AnswerToASentNoticeAndHistoryItems)
{
    QStringList recipients;
    const NBNotifyMsgPtr answer = NBNotifyMsg::notifyMsgWithXmppMsg(
        xml(QStringLiteral(
            "<message from=\"relnotice.q\" id=\"req7\"><relnotice "
            "xmlns=\"relnotice.vane\" type=\"result\" orgid=\"O1\"><notice id=\"N-9\" "
            "sequence=\"12\" from=\"P-me\"><subject>t</subject><details>d</details>"
            "<users><u>a1</u><u>a2</u></users></notice></relnotice></message>")),
        &recipients);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->noticeType.load(), NBNotifyMsg::Sent);
    EXPECT_EQ(answer->msgId.load(), 12);
    EXPECT_EQ(answer->orgId, QStringLiteral("O1"));
    EXPECT_EQ(answer->fromUser, QStringLiteral("P-me"));
    EXPECT_EQ(answer->toUser, QStringLiteral("relnotice.q"));
    EXPECT_EQ(answer->subUser, QStringLiteral("P-me"));
    EXPECT_TRUE(answer->msgType.isEmpty());
    EXPECT_EQ(recipients, (QStringList{QStringLiteral("a1"), QStringLiteral("a2")}));

    const NBNotifyMsgPtr sent = NBNotifyMsg::notifyMsgWithHistoryItem(
        xml(QStringLiteral("<item id=\"N-3\" sequence=\"8\" date=\"2016-12-14 15:30:12\">"
                           "<subject>s</subject><details>d</details></item>")),
        QStringLiteral("sender"));
    ASSERT_TRUE(sent);
    // The item's id is the notice id, not a message id, so the record gets a 32-character one of
    // its own. The item names no users either; they are filled in from the service and the
    // signed-in user.
    EXPECT_EQ(sent->msgUuid.size(), 32);
    EXPECT_EQ(sent->noticeId, QStringLiteral("N-3"));
    EXPECT_EQ(sent->msgId.load(), 8);
    EXPECT_TRUE(sent->msgDate.isValid());
    EXPECT_EQ(sent->fromUser, QStringLiteral("relnotice.q"));
    EXPECT_EQ(sent->toUser, QStringLiteral("me@q"));
    EXPECT_EQ(sent->subUser, QStringLiteral("P-me"));
    EXPECT_EQ(sent->noticeType.load(), NBNotifyMsg::Sent);

    const NBNotifyMsgPtr received = NBNotifyMsg::notifyMsgWithHistoryItem(
        xml(pushed(QStringLiteral("relnotice.q"))), QStringLiteral("receiver"));
    ASSERT_TRUE(received);
    // Through the history reader the stanza's id n1 is not taken over, while the direct reader
    // does keep it.
    EXPECT_TRUE(received->msgUuid.isEmpty());
    EXPECT_EQ(received->toUser, QStringLiteral("me@q"));
    EXPECT_EQ(received->subUser, QStringLiteral("P-boss"));
    EXPECT_EQ(received->noticeType.load(), NBNotifyMsg::Received);
}

TEST_F(MessageTest, NoticeRowsReadAsRecordsAndBack)
{
    // The columns are chosen to lose something if a type is too narrow: a sequence above 32 bits
    // and a date with half a second. Notification type 1 stands for Sent.
    const QVariantMap row = {
        {QStringLiteral("_id"), 99},
        {QStringLiteral("_msgUuid"), QStringLiteral("u")},
        {QStringLiteral("_noticeId"), QStringLiteral("N")},
        {QStringLiteral("_sequence"), QVariant::fromValue<qint64>(4294967301LL)},
        {QStringLiteral("_fromUser"), QStringLiteral("relnotice.q")},
        {QStringLiteral("_subUser"), QStringLiteral("P-boss")},
        {QStringLiteral("_notificationType"), 1},
        {QStringLiteral("_contentType"), 10001},
        {QStringLiteral("_title"), QStringLiteral("标题")},
        {QStringLiteral("_content"), QStringLiteral("正文")},
        {QStringLiteral("_date"), 1481700612.5},
        {QStringLiteral("_orgId"), QStringLiteral("O1")},
        {QStringLiteral("_eTag"), QStringLiteral("e1")},
    };
    auto notice =
        std::static_pointer_cast<NBNotifyMsg>(AppMessage::appMessageRNoticeResultRow(row));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->noticeType.load(), NBNotifyMsg::Sent);
    EXPECT_EQ(notice->msgId.load(), 4294967301LL);
    EXPECT_EQ(notice->eTag, QStringLiteral("e1"));
    const QVariantMap back = notice->rNotificationRowValues();
    // Values are compared as text because the two maps may hold different number types. The loop
    // runs over the written columns, so one that the source row lacks must come out empty.
    for (auto it = back.constBegin(); it != back.constEnd(); ++it)
        EXPECT_EQ(it.value().toString(), row.value(it.key()).toString()) << it.key().toStdString();
    // The row id is not written back, so storing the values again does not carry over the key 99.
    EXPECT_FALSE(back.contains(QStringLiteral("_id")));

    // An empty row still gives a record with empty texts, not null.
    const AppMessagePtr empty = AppMessage::appMessageRNoticeResultRow({});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->sessionContent().string.isEmpty());
}

TEST_F(MessageTest, NoticeElementForSending)
{
    NBNotifyMsg notice;
    notice.fromUser = QStringLiteral("me@q");
    notice.toUser = QStringLiteral("relnotice.q");
    notice.msgUuid = QStringLiteral("s1");
    notice.titleRN = QStringLiteral("t<");
    notice.setContent(QStringLiteral("d&"));
    // The outer element of the member list is only a wrapper: its children end up under users and
    // the name x disappears.
    notice.memberStr = QStringLiteral("<x><u>a1</u></x>");
    const XMLElementPtr first = notice.xmppElement();
    // Each call builds a new element, so a caller may change or attach one without affecting the
    // next. Since first stays alive, the second cannot happen to get the same address.
    EXPECT_NE(first, notice.xmppElement());
    EXPECT_EQ(
        first->compactXMLString(),
        QStringLiteral("<message from=\"me@q\" to=\"relnotice.q\" id=\"s1\" type=\"headline\">"
                       "<relnotice xmlns=\"relnotice.vane\" type=\"notice\"><notice>"
                       "<subject>t&lt;</subject><details>d&amp;</details><users><u>a1</u>"
                       "</users></notice></relnotice></message>"));
}
