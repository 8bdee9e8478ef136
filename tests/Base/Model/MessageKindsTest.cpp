/*
 * Runs the kinds of message through the forms a message takes: received stanza, record, table row,
 * outgoing stanza and record again. The helpers load a sample from an XML file, flatten a record
 * to a map of texts so that two records compare in one step, and imitate the server's copy of a
 * sent stanza. The remaining tests take single rules apart: the stored body text, file status
 * changes, refused bodies, surplus payload elements and previews. Expected addresses lean on the
 * user that the base fixture signs in.
 */
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Model/NBChatHintMsg.h"
#include "Base/Model/NBChatSmsMsg.h"
#include "Base/Model/NBChatVoiceMsg.h"
#include "Base/Model/NBEmailMsg.h"
#include "Base/Model/NBFeedbackMsg.h"
#include "Base/Model/NBMeetingRecordMsg.h"
#include "Base/Model/NBMessageMixMsg.h"
#include "Base/Model/NBReplFeedbackMsg.h"
#include "Base/Model/NBRichTextMsg.h"
#include "Base/Model/NBWorkCircleMsg.h"
#include "MessageFixture.h"

#include <QtCore/QFile>
#include <QtCore/QMap>

namespace {

// Holds what careless XML handling breaks: markup signs, quotes, the end mark of a CDATA section,
// Chinese text and an emoji that takes two UTF-16 units. A field that comes back equal to this was
// escaped and unescaped equally often.
const QString kSpecial = QStringLiteral("a<b & \"c\" ]]> 中文 😀");

using Fields = QMap<QString, QString>;

// Every field a record of the kind carries, as text.
Fields fieldsOf(const AppMessagePtr& m)
{
    // These base fields hold for any kind. Kinds without a branch below, such as email, are
    // compared by them alone.
    Fields f = {
        {QStringLiteral("msgUuid"), m->msgUuid},
        {QStringLiteral("msgId"), QString::number(m->msgId.load())},
        {QStringLiteral("msgType"), m->msgType},
        {QStringLiteral("msgDate"), QString::number(m->msgDate.toMSecsSinceEpoch())},
        {QStringLiteral("from"), m->fromUser},
        {QStringLiteral("to"), m->toUser},
        {QStringLiteral("sub"), m->subUser},
        {QStringLiteral("contentType"), QString::number(m->contentType)},
        {QStringLiteral("content"), m->content()},
        {QStringLiteral("sndState"), QString::number(m->sndState)},
        {QStringLiteral("isRead"), QString::number(m->isRead)},
        {QStringLiteral("search"), m->searchContent()},
        {QStringLiteral("preview"), m->sessionContent().string},
    };
    // The cast gives null for a record of another class, so at most one branch adds fields. A new
    // kind with fields of its own needs a branch here, or the round trips cannot notice their
    // loss.
    if (auto v = std::dynamic_pointer_cast<NBChatVoiceMsg>(m)) {
        f.insert(QStringLiteral("voiceTime"), QString::number(v->voiceTime));
        f.insert(QStringLiteral("voiceUrl"), v->voiceUrl);
    } else if (auto file = std::dynamic_pointer_cast<NBChatFileMsg>(m)) {
        f.insert(QStringLiteral("fileName"), file->fileName);
        f.insert(QStringLiteral("fileSize"), QString::number(file->fileSize));
        f.insert(QStringLiteral("fileUrl"), file->fileUrl);
        f.insert(QStringLiteral("fileStatus"), QString::number(file->fileStatus()));
        f.insert(QStringLiteral("localFileName"), file->localFileName);
        f.insert(QStringLiteral("fileSid"), file->fileSid);
        f.insert(QStringLiteral("overtime"), file->overtime);
    } else if (auto sms = std::dynamic_pointer_cast<NBChatSmsMsg>(m)) {
        f.insert(QStringLiteral("contentStr"), sms->contentStr);
    } else if (auto rich = std::dynamic_pointer_cast<NBRichTextMsg>(m)) {
        f.insert(QStringLiteral("title"), rich->titleStr);
        f.insert(QStringLiteral("detail"), rich->detailStr);
        f.insert(QStringLiteral("icon"), rich->imageUrlStr);
        f.insert(QStringLiteral("url"), rich->urlStr);
        f.insert(QStringLiteral("fromUrl"), rich->sourceImgUrlStr);
        f.insert(QStringLiteral("source"), rich->sourceString);
        f.insert(QStringLiteral("room"), rich->roomJid);
    } else if (auto hint = std::dynamic_pointer_cast<NBChatHintMsg>(m)) {
        f.insert(QStringLiteral("hint"), hint->hintMSg);
        f.insert(QStringLiteral("notify"), QString::number(hint->notify));
    } else if (auto feedback = std::dynamic_pointer_cast<NBFeedbackMsg>(m)) {
        f.insert(QStringLiteral("feedBack"), feedback->feedBackContent);
    } else if (auto reply = std::dynamic_pointer_cast<NBReplFeedbackMsg>(m)) {
        f.insert(QStringLiteral("feedBack"), reply->feedBackContent);
        f.insert(QStringLiteral("response"), reply->responseContent);
    } else if (auto mixed = std::dynamic_pointer_cast<NBMessageMixMsg>(m)) {
        f.insert(QStringLiteral("imgList"), mixed->imgList());
        f.insert(QStringLiteral("mentioned"), QString::number(mixed->isMentioned()));
        f.insert(QStringLiteral("plain"), mixed->contentOfString());
        f.insert(QStringLiteral("sections"), QString::number(mixed->msgContentArray().size()));
    }
    return f;
}

XMLElementPtr fixture(const QString& name)
{
    QFile file(
        TestSupport::fixturePath(QStringLiteral("messages/") + name + QStringLiteral(".xml")));
    // Only reports a file that cannot be opened; the test that calls this stops on a null element.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return XMLElement::parse(file.readAll());
}

XMLElementPtr firstChild(const XMLElementPtr& fixture, const char* name)
{
    // A sample wraps each stage in a holder element, such as incoming, stored or outgoing, whose
    // first child is the stage itself. A missing or empty holder gives null.
    const XMLElementPtr holder = fixture->elementForName(QString::fromLatin1(name));
    return holder && !holder->children().isEmpty() ? holder->children().first() : nullptr;
}

// The server's copy of an outgoing element: the same stanza with its data form.
XMLElementPtr reflected(const XMLElementPtr& outgoing, const XMLElementPtr& incoming)
{
    // Both parts go through text to get elements of their own. The record keeps the outgoing
    // element and hands it out again, so adding the form to it directly would change the record's
    // stanza. The incoming stanza must have an x child, since that is not checked.
    const XMLElementPtr copy = XMLElement::parse(outgoing->compactXMLString());
    copy->addChild(
        XMLElement::parse(incoming->elementForName(QStringLiteral("x"))->compactXMLString()));
    return copy;
}

} // namespace

class MessageKindsTest : public MessageTest
{
};

// Takes each sample round the whole path. After the first reading only the listed fields are
// checked against literals; the row and the outgoing stanza are then checked against the record
// itself, so a field absent from the table is still covered there.
TEST_F(MessageKindsTest, EveryKindKeepsItsFieldsThroughStanzaRowAndOutgoingStanza)
{
    const QString me = QStringLiteral("me@q");
    const struct
    {
        const char* fixture;
        // Lists what is special to the sample. In the mixed one, plain and search differ by the
        // picture label: plain holds [图片] and search leaves it out. The file size 123456789012
        // does not fit in 32 bits, so a narrower field would show.
        Fields expected;
    } cases[] = {
        {"mixed",
         {{"contentType", "1"},
          {"mentioned", "1"},
          {"sections", "4"},
          {"preview", "[图片]"},
          {"plain", kSpecial + QStringLiteral(" @全体成员[图片]   ")},
          {"search", kSpecial + QStringLiteral(" @全体成员   ")}}},
        {"voice",
         {{"voiceTime", "5"}, {"voiceUrl", "http://f/v?fileId=v1&x=2"}, {"preview", "[语音]"}}},
        {"file",
         {{"fileName", kSpecial + QStringLiteral(".pdf")},
          {"fileSize", "123456789012"},
          {"fileUrl", "http://f/FileTransfer/p/a.pdf"},
          {"search", kSpecial + QStringLiteral(".pdf")},
          {"preview", "[文件]"}}},
        {"sms",
         {{"contentStr", kSpecial},
          {"search", kSpecial},
          {"preview", QStringLiteral("[短信]") + kSpecial}}},
        {"richtext",
         {{"title", kSpecial},
          {"detail", "摘要"},
          {"icon", "http://f/i.png"},
          {"url", "http://w/a"},
          {"fromUrl", ""},
          {"source", "来源"},
          {"room", "g1@conference.q"},
          {"preview", kSpecial}}},
        {"hint", {{"hint", kSpecial}, {"notify", "1"}, {"preview", kSpecial}}},
        {"workcircle", {{"contentType", "11"}}},
        {"email", {{"contentType", "12"}, {"preview", "[邮件]"}}},
        {"phonerecord", {{"contentType", "13"}}},
        {"meetingrecord", {{"contentType", "14"}, {"search", ""}}},
        // Only the little helper relays requests.
        {"interaction", {{"contentType", "15"}, {"from", "sec.q"}}},
        {"feedback", {{"feedBack", kSpecial}, {"preview", "[意见反馈]"}}},
        {"replfeedback",
         {{"feedBack", "意见反馈: 界面"},
          {"response", "谢谢 & 好"},
          {"preview", "[回复您的意见]"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const XMLElementPtr f = fixture(QString::fromLatin1(c.fixture));
        ASSERT_TRUE(f);
        const XMLElementPtr incoming = firstChild(f, "incoming");
        const AppMessagePtr record = AppMessage::appMessageWithXmppMsg(incoming);
        ASSERT_TRUE(record);

        // The record the stanza gives.
        const Fields got = fieldsOf(record);
        for (auto it = c.expected.constBegin(); it != c.expected.constEnd(); ++it)
            EXPECT_EQ(got.value(it.key()), it.value()) << it.key().toStdString();
        // Samples come from bob@q unless the table says otherwise, as it does for the relayed
        // request from sec.q.
        if (!c.expected.contains(QStringLiteral("from"))) {
            EXPECT_EQ(got.value(QStringLiteral("from")), QStringLiteral("bob@q"));
        }
        EXPECT_EQ(got.value(QStringLiteral("to")), me);
        EXPECT_EQ(record->msgUuid, QStringLiteral("m-") + QString::fromLatin1(c.fixture));
        EXPECT_TRUE(record->isRead);

        // The stored body text.
        EXPECT_EQ(record->content(), firstChild(f, "stored")->compactXMLString());

        // Stanza -> record -> row -> record.
        const AppMessagePtr fromRow =
            AppMessage::appMessageWithMsgCenterResultRow(record->msgCenterRowValues());
        ASSERT_TRUE(fromRow);
        // No field is excepted here: a row must give back everything, even a hint's notify, which
        // the outgoing stanza loses.
        EXPECT_EQ(fieldsOf(fromRow), got);

        // Record -> stanza -> record.
        const XMLElementPtr outgoing = record->xmppElement();
        // Compared as text, so the order of attributes and children counts too.
        EXPECT_EQ(outgoing->compactXMLString(), firstChild(f, "outgoing")->compactXMLString());
        if (record->contentType == AppMessage::Interaction) {
            // Requests come from the little helper only; this client never sends them.
            EXPECT_EQ(AppMessage::appMessageWithXmppMsg(reflected(outgoing, incoming)), nullptr);
            continue;
        }
        const AppMessagePtr back = AppMessage::appMessageWithXmppMsg(reflected(outgoing, incoming));
        ASSERT_TRUE(back);
        // Read again instead of reusing the first map, because xmppElement() can set fromUser, and
        // both maps must show the sender as it is after that step.
        Fields want = fieldsOf(record);
        Fields have = fieldsOf(back);
        // Reading a stanza takes subUser from the local part of the sender, so p-me@q gives p-me.
        // The original record still holds its first subUser, hence the field leaves both maps
        // before they are compared.
        EXPECT_EQ(back->subUser, QStringLiteral("p-me"));
        want.remove(QStringLiteral("sub"));
        have.remove(QStringLiteral("sub"));
        if (record->contentType == AppMessage::Hint) {
            // "notify" is read from received bodies only, never written.
            EXPECT_EQ(have.value(QStringLiteral("notify")), QStringLiteral("0"));
            want.remove(QStringLiteral("notify"));
            have.remove(QStringLiteral("notify"));
            // The content has to go as well: the received body still has notify in it and the
            // rebuilt one does not, so the two texts differ.
            want.remove(QStringLiteral("content"));
            have.remove(QStringLiteral("content"));
        }
        EXPECT_EQ(have, want);
    }
}

// No body text exists beforehand here, so content() has to build it from the fields. An unset file
// address or richtext abstract stays as an empty element instead of vanishing.
TEST_F(MessageKindsTest, StoredBodyTextsOfBuiltRecords)
{
    const auto make = [](int type) { return AppMessage::appMsgWithType(type); };
    auto voice = std::static_pointer_cast<NBChatVoiceMsg>(make(2));
    voice->voiceTime = 5;
    voice->voiceUrl = QStringLiteral("http://f/v");
    auto file = std::static_pointer_cast<NBChatFileMsg>(make(3));
    file->fileName = QStringLiteral("a.pdf");
    file->fileSize = 1234;
    auto sms = make(4);
    auto rich = std::static_pointer_cast<NBRichTextMsg>(make(5));
    rich->titleStr = QStringLiteral("群");
    // Neither this text nor the (null) below is an address, and the expected body has no element
    // for either of them.
    rich->imageUrlStr = QStringLiteral("默认部门群头像");
    rich->urlStr = QStringLiteral("(null)");
    rich->roomJid = QStringLiteral("g@conference.q");
    auto hint = std::static_pointer_cast<NBChatHintMsg>(make(6));
    // Set so that the last check can show that the flag is not written to the body.
    hint->notify = true;
    auto email = make(12);
    const struct
    {
        AppMessagePtr record;
        const char* stored;
    } cases[] = {
        {voice,
         "<body type=\"2\"><voiceRecord duration=\"5\"><voiceFileUrl>http://f/v</voiceFileUrl>"
         "</voiceRecord></body>"},
        // A missing address travels as an empty text, never "(null)".
        {file, "<body type=\"3\"><file fileName=\"a.pdf\" fileSize=\"1234\"><fileUrl/><validity/>"
               "</file></body>"},
        {sms, "<body type=\"4\"><sms><content/></sms></body>"},
        {rich, "<body type=\"5\"><richText><title>群</title><abstract/><roomJid>g@conference.q"
               "</roomJid></richText></body>"},
        {hint, "<body type=\"6\"><prompt><content/></prompt></body>"},
        {email, "<body type=\"12\"/>"},
        {make(1), "<body type=\"1\" hasAt=\"false\"><sections/></body>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.record->content(), QString::fromUtf8(c.stored));
        // Reading the text back gives the same text again.
        QVariantMap row = c.record->msgCenterRowValues();
        const AppMessagePtr again = AppMessage::appMessageWithMsgCenterResultRow(row);
        ASSERT_TRUE(again) << c.stored;
        EXPECT_EQ(again->content(), QString::fromUtf8(c.stored));
    }
    // A hint built here reads back without "notify".
    EXPECT_FALSE(AppMessage::appMessageWithMsgCenterResultRow(hint->msgCenterRowValues())->notify);
}

// Whether a change is taken depends on the status already held. In this table a file at 3 to 8
// refuses a move to 2 or 5: 8 stays 8 when 5 is set, and 5 stays 5 when 2 is set. The moves from 3
// to 0 and from 8 to 4 pass, and so do the listed moves from -1, 0, 1, 2 and 9.
TEST_F(MessageKindsTest, FileStatusGuard)
{
    const struct
    {
        int from;
        int to;
        int result;
    } cases[] = {
        {4, 2, 4}, {9, 5, 5}, {3, 0, 0}, {-1, 2, 2}, {0, 5, 5}, {1, 2, 2}, {2, 5, 5},
        {8, 5, 8}, {6, 2, 6}, {7, 5, 7}, {3, 2, 3},  {5, 2, 5}, {8, 4, 4}, {2, 7, 7},
    };
    for (const auto& c : cases) {
        // Each pair needs a fresh file, as a status left over from the previous pair could block
        // the starting value.
        NBChatFileMsg file;
        file.setFileStatus(c.from);
        ASSERT_EQ(file.fileStatus(), c.from);
        file.setFileStatus(c.to);
        EXPECT_EQ(file.fileStatus(), c.result) << c.from << " -> " << c.to;
    }
}

// A file record draws on two sources: name, size and address come from the body text, while
// status, local name, sid and overtime have columns of their own.
TEST_F(MessageKindsTest, FileRowsAndRejectedFileBodies)
{
    const QString good = QStringLiteral("<body type=\"3\"><file fileName=\"a\" fileSize=\"12x\">"
                                        "<fileUrl>u</fileUrl></file></body>");
    QVariantMap row = {{QStringLiteral("_contentType"), 3},
                       {QStringLiteral("_content"), good},
                       {QStringLiteral("_fileStatus"), 8},
                       {QStringLiteral("_localFileName"), QStringLiteral("a(1)")},
                       {QStringLiteral("_fileSid"), QStringLiteral("sid")},
                       {QStringLiteral("_overtime"), QStringLiteral("7天")}};
    auto file =
        std::dynamic_pointer_cast<NBChatFileMsg>(AppMessage::appMessageWithMsgCenterResultRow(row));
    ASSERT_TRUE(file);
    // Reading the number stops at the first character that is no digit, so 12x gives 12 and the
    // body is still accepted.
    EXPECT_EQ(file->fileSize, 12);
    EXPECT_EQ(file->fileStatus(), 8);
    EXPECT_EQ(file->localFileName, QStringLiteral("a(1)"));
    EXPECT_EQ(file->fileSid, QStringLiteral("sid"));
    EXPECT_EQ(file->overtime, QStringLiteral("7天"));
    const QVariantMap back = file->msgCenterRowValues();
    EXPECT_EQ(back.value(QStringLiteral("_fileStatus")).toInt(), 8);
    EXPECT_EQ(back.value(QStringLiteral("_overtime")).toString(), QStringLiteral("7天"));

    for (const char* body : {"<body type=\"3\"><file fileName=\"a\"/></body>",
                             "<body type=\"3\"><other/></body>", "<body type=\"3\"/>"}) {
        // The other columns stay as they were, so the refusal comes from the body alone. A file
        // needs both the file element and its fileUrl child; the child may be empty, as the stored
        // text of a built file shows.
        row.insert(QStringLiteral("_content"), QString::fromLatin1(body));
        EXPECT_FALSE(AppMessage::appMessageWithMsgCenterResultRow(row)) << body;
    }
}

// The payload stands in the body as child elements here, not as escaped text. The record reads it
// all the same and stores it unchanged.
TEST_F(MessageKindsTest, PayloadAlreadyAsElementsIsTakenOver)
{
    const AppMessagePtr record = AppMessage::appMessageWithXmppMsg(xml(withForm(
        QStringLiteral("type=\"chat\" from=\"bob@q\" to=\"me@q\" id=\"e\""),
        QStringLiteral("<body type=\"2\"><voiceRecord duration=\"7\"><voiceFileUrl>u</voiceFileUrl>"
                       "</voiceRecord></body>"))));
    auto voice = std::dynamic_pointer_cast<NBChatVoiceMsg>(record);
    ASSERT_TRUE(voice);
    EXPECT_EQ(voice->voiceTime, 7);
    EXPECT_EQ(voice->content(),
              QStringLiteral("<body type=\"2\"><voiceRecord duration=\"7\">"
                             "<voiceFileUrl>u</voiceFileUrl></voiceRecord></body>"));
}

// Only the first sections element is read. What is stored and forwarded must match what was read,
// otherwise the recipient could see something other than hi, so the extra element and the second
// sections are dropped.
TEST_F(MessageKindsTest, SeveralPayloadElementsForwardAsTheOneThatIsRead)
{
    const QString attrs = QStringLiteral("type=\"chat\" from=\"bob@q\" to=\"me@q\" id=\"s\"");
    const XMLElementPtr incoming = xml(withForm(
        attrs, QStringLiteral("<body type=\"1\"><sections><s type=\"0\">hi</s></sections><extra/>"
                              "<sections><s type=\"0\">other</s></sections></body>")));
    const AppMessagePtr received = AppMessage::appMessageWithXmppMsg(incoming);
    ASSERT_TRUE(received);
    const QString stored =
        QStringLiteral("<body type=\"1\"><sections><s type=\"0\">hi</s></sections></body>");
    EXPECT_EQ(received->content(), stored);

    // A row stored whole by an earlier version forwards its sections too.
    QVariantMap oldRow = received->msgCenterRowValues();
    // The extra element now comes first, so simply taking the first child would forward the wrong
    // one.
    oldRow.insert(QStringLiteral("_content"),
                  QStringLiteral("<body type=\"1\"><extra/><sections><s type=\"0\">hi</s>"
                                 "</sections></body>"));
    const AppMessagePtr fromOldRow = AppMessage::appMessageWithMsgCenterResultRow(oldRow);
    ASSERT_TRUE(fromOldRow);

    for (const AppMessagePtr& source : {received, fromOldRow}) {
        // The copy goes all the way out and in again, with the form borrowed from the first
        // stanza, because the text that arrives is what counts.
        const AppMessagePtr copy =
            AppMessage::copyMsgWithMsg(source, QStringLiteral("carol@q"), QStringLiteral("chat"));
        ASSERT_TRUE(copy);
        const AppMessagePtr arrived =
            AppMessage::appMessageWithXmppMsg(reflected(copy->xmppElement(), incoming));
        ASSERT_TRUE(arrived);
        EXPECT_EQ(arrived->content(), stored);
        EXPECT_EQ(std::static_pointer_cast<NBMessageMixMsg>(arrived)->msgCopyContent(),
                  QStringLiteral("hi"));
    }
}

TEST_F(MessageKindsTest, SmsPreviewColoursItsLabel)
{
    NBChatSmsMsg sms;
    sms.contentStr = QStringLiteral("验证码");
    const AttributedString preview = sms.sessionContent();
    EXPECT_EQ(preview.string, QStringLiteral("[短信]验证码"));
    ASSERT_EQ(preview.runs.size(), 1);
    EXPECT_EQ(preview.runs.first().location, 0);
    // The label [短信] is four UTF-16 units, two brackets and two characters, so the run covers
    // positions 0 to 3 and the message text after it stays uncoloured.
    EXPECT_EQ(preview.runs.first().length, 4);
    EXPECT_EQ(preview.runs.first().rgba, qRgba(80, 210, 180, 255));
}

// Reading puts the prefix 意见反馈: before the quoted feedback, so a missing text leaves the prefix
// alone and the record is still made. The first test compares feedBack after its round trips too,
// which shows that a second reading does not double the prefix.
TEST_F(MessageKindsTest, ReceivedOnlyKindsWithMissingParts)
{
    const struct
    {
        const char* body;
        const char* feedBack;
        const char* response;
    } cases[] = {
        {"<body type=\"17\"><reply><feedBack>x</feedBack></reply></body>", "意见反馈: x", ""},
        {"<body type=\"17\"/>", "意见反馈: ", ""},
    };
    for (const auto& c : cases) {
        auto reply = std::dynamic_pointer_cast<NBReplFeedbackMsg>(
            AppMessage::appMessageWithMsgCenterResultRow(
                {{QStringLiteral("_contentType"), 17},
                 {QStringLiteral("_content"), QString::fromUtf8(c.body)}}));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->feedBackContent, QString::fromUtf8(c.feedBack));
        EXPECT_EQ(reply->responseContent, QString::fromUtf8(c.response));
    }
    // Work-circle and meeting records keep the base preview: the stored body text.
    NBWorkCircleMsg circle;
    circle.setContent(QStringLiteral("<body type=\"11\"/>"));
    EXPECT_EQ(circle.sessionContent().string, QStringLiteral("<body type=\"11\"/>"));
}
