// ctest-label: store
#include "Base/Model/NBMessageMixMsg.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Platform/XMLElement.h"
#include "support/AlphaPicture.h"

#include <QtCore/QFile>
#include <QtGui/QImage>

namespace {

// The address holds two id and size pairs. The tests below expect the local file to be named after
// srcFileId (S1.jpg), not after fileId (T1).
const QString kPic = QStringLiteral("http://f/d?x&fileId=T1&picSize=1&srcFileId=S1&srcPicSize=2");
// The same address as XML text.
const QString kPicXml =
    QStringLiteral("http://f/d?x&amp;fileId=T1&amp;picSize=1&amp;srcFileId=S1&amp;srcPicSize=2");

} // namespace

// A signed-in user with a database (for mention names) and an account folder.
class MixedMessageTest : public StoreTest
{
protected:
    // The base fixture goes first because store() is used at the end. The ChatImages folder has to
    // exist before any test writes a picture into it. Only bob@q gets a user row here, so a
    // mention of bob resolves to 鲍勃 while one of ghost@q finds no name.
    void SetUp() override
    {
        StoreTest::SetUp();
        m_folder = Paths::appSupport() + QStringLiteral("/alice");
        QDir().mkpath(chatImages());
        AppCenter::sharedInstance().setAccountSavePath(m_folder);
        ASSERT_TRUE(store().insertUserInfo(
            user(QStringLiteral("P-bob"), QStringLiteral("鲍勃"), QStringLiteral("bob@q"))));
    }

    // The save path sits in a shared AppCenter instance that outlives the test, so it is emptied
    // here; otherwise the next test would start with this account's folder.
    void TearDown() override
    {
        AppCenter::sharedInstance().setAccountSavePath(QString());
        StoreTest::TearDown();
    }

    QString chatImages() const { return m_folder + QStringLiteral("/ChatImages"); }

    // Content type 1 has to make the factory build an NBMessageMixMsg, since static_pointer_cast
    // does not check the type at run time.
    std::shared_ptr<NBMessageMixMsg> sending()
    {
        return std::static_pointer_cast<NBMessageMixMsg>(AppMessage::sendingMsgWithContentType(
            1, QStringLiteral("g@conference.q"), QStringLiteral("groupchat")));
    }

    // The sections are spliced into the body as raw XML, so callers must escape them first, as
    // kPicXml is. The body says hasAt="false", so a mention reported for such a message comes from
    // its sections. EXPECT is used because ASSERT would need a function returning void.
    static std::shared_ptr<NBMessageMixMsg> received(const QString& sections)
    {
        auto message = std::static_pointer_cast<NBMessageMixMsg>(AppMessage::appMsgWithType(1));
        message->fromUser = QStringLiteral("bob@q");
        message->sndState = AppMessage::Sent;
        EXPECT_TRUE(message->ConfigWithBodyStr(QStringLiteral("<body type=\"1\" hasAt=\"false\">"
                                                              "<sections>") +
                                               sections + QStringLiteral("</sections></body>")));
        return message;
    }

    QString m_folder;
};

TEST_F(MixedMessageTest, AppendingBuildsTheBodyAndItsTexts)
{
    auto message = sending();
    // The body with an empty sections element is there before anything has been appended.
    EXPECT_EQ(message->content(),
              QStringLiteral("<body type=\"1\" hasAt=\"false\"><sections/></body>"));
    message->appendText(QStringLiteral("看 <这> & 那"));
    // Empty text and empty ids add no section, so they take up no position. What remains is text
    // at 0, mentions at 1 to 3, the picture at 4 and the spaces at 5.
    message->appendText(QString());
    message->appendAlertWithJid(QStringLiteral("all@q"));
    message->appendAlertWithJid(QString());
    message->appendAlertWithJid(QStringLiteral("bob@q"));
    message->appendAlertWithJid(QStringLiteral("ghost@q"));
    const QString local = chatImages() + QStringLiteral("/a.jpg");
    // An empty path adds nothing and returns 0, while a real picture returns the zero-based
    // position of its section. That number is what updateImageUrl needs later.
    EXPECT_EQ(message->appendImageWithUrl(QString()), 0u);
    EXPECT_EQ(message->appendImageWithUrl(local), 4u);
    // Text made only of spaces counts as content, unlike the empty string above, and has to
    // survive unchanged in every text form checked below except the preview.
    message->appendText(QStringLiteral("   "));

    // The mentions turned hasAt to true. They are stored by id, not by name, so names are looked
    // up on reading. Text is escaped on the way into the body.
    EXPECT_EQ(
        message->content(),
        QStringLiteral("<body type=\"1\" hasAt=\"true\"><sections><s type=\"0\">看 &lt;这&gt; "
                       "&amp; 那</s><s type=\"2\">all@q</s><s type=\"2\">bob@q</s><s "
                       "type=\"2\">ghost@q</s><s type=\"1\">") +
            local + QStringLiteral("</s><s type=\"0\">   </s></sections></body>"));
    const QList<NBMixMsgItemPtr> items = message->msgContentArray();
    ASSERT_EQ(items.size(), 6);
    const quint64 types[] = {0, 2, 2, 2, 1, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(items.at(i)->type, types[i]) << i;
    EXPECT_TRUE(message->isMentioned());
    EXPECT_TRUE(message->haveImage());
    EXPECT_FALSE(message->BonlyOneImage());
    EXPECT_EQ(message->imgList(), local);
    // One picture is enough to reduce the preview to its placeholder, whatever text stands around
    // it.
    EXPECT_EQ(message->sessionContent().string, QStringLiteral("[图片]"));
    // Mentions are written as @ plus the name, with one space before the first and none between
    // neighbours. ghost@q has no name and leaves no trace. The copy text also drops the picture
    // placeholder but keeps the three trailing spaces.
    EXPECT_EQ(message->contentOfString(), QStringLiteral("看 <这> & 那 @全体成员@鲍勃[图片]   "));
    EXPECT_EQ(message->msgCopyContent(), QStringLiteral("看 <这> & 那 @全体成员@鲍勃   "));
    EXPECT_EQ(message->searchContent(), message->msgCopyContent());
    // This form keeps the raw ids, even the unknown one, and puts a line break between sections.
    // The picture adds neither text nor a break.
    EXPECT_EQ(message->textOnlyAttributedString().string,
              QStringLiteral("看 <这> & 那\nall@q\nbob@q\nghost@q\n   "));
    // all@q has a fixed name and needs no user row, bob@q is found in the database, and an unknown
    // id gives an empty name instead of the id.
    EXPECT_EQ(items.at(1)->alertUserName(), QStringLiteral("全体成员"));
    EXPECT_EQ(items.at(2)->alertUserName(), QStringLiteral("鲍勃"));
    EXPECT_TRUE(items.at(3)->alertUserName().isEmpty());
    EXPECT_EQ(items.at(2)->description(),
              QStringLiteral("type = 2,content = bob@q alertName = 鲍勃"));

    // The upload replaces the path at the position the append gave; other positions do nothing.
    message->updateImageUrl(kPic, 0);
    // Position 0 is a text section and 99 lies past the end; both calls must leave the body alone.
    message->updateImageUrl(kPic, 99);
    EXPECT_TRUE(message->content().contains(local));
    message->updateImageUrl(kPic, 4);
    EXPECT_FALSE(message->content().contains(local));
    // After the upload the list no longer names a.jpg but the file that belongs to the address.
    EXPECT_EQ(message->imgList(), chatImages() + QStringLiteral("/S1.jpg"));
}

TEST_F(MixedMessageTest, PreviewWithoutPicturesAndMentionOfMe)
{
    // The sections cover the signed-in user, another user, everyone and an unknown type. Type 9
    // still counts as an item, which gives five, but adds nothing to the preview. The preview also
    // leaves out the mention of me@q and separates the other two with a space.
    auto message = received(QStringLiteral("<s type=\"0\">hi</s><s type=\"2\">me@q</s><s "
                                           "type=\"2\">bob@q</s><s type=\"2\">all@q</s><s "
                                           "type=\"9\">odd</s>"));
    EXPECT_TRUE(message->isMentioned());
    EXPECT_FALSE(message->haveImage());
    EXPECT_EQ(message->msgContentArray().size(), 5);
    EXPECT_EQ(message->sessionContent().string, QStringLiteral("hi @鲍勃 @全体成员"));

    // A mention of somebody else alone does not count as being mentioned.
    EXPECT_FALSE(
        received(QStringLiteral("<s type=\"0\">x</s><s type=\"2\">bob@q</s>"))->isMentioned());
    // The picture has to be the only section; a single extra text turns the answer to false.
    EXPECT_TRUE(received(QStringLiteral("<s type=\"1\">") + kPicXml + QStringLiteral("</s>"))
                    ->BonlyOneImage());
    EXPECT_FALSE(received(QStringLiteral("<s type=\"1\">") + kPicXml +
                          QStringLiteral("</s><s type=\"0\">x</s>"))
                     ->BonlyOneImage());

    auto noSections = std::static_pointer_cast<NBMessageMixMsg>(AppMessage::appMsgWithType(1));
    // A body without a sections element is refused, whereas received(QString()) shows that an
    // empty one is accepted.
    EXPECT_FALSE(noSections->ConfigWithBodyStr(QStringLiteral("<body type=\"1\"/>")));
}

TEST_F(MixedMessageTest, LocalPicturePathsAreHonouredOnlyForOwnMessagesInChatImages)
{
    const QString inside = chatImages() + QStringLiteral("/own.jpg");
    const QString outside = Paths::appSupport() + QStringLiteral("/secret.jpg");
    // This path starts with the ChatImages folder as text but climbs two levels and ends at the
    // same file as outside. Comparing prefixes without resolving the dots would let it through.
    const QString escaping = chatImages() + QStringLiteral("/../../secret.jpg");
    const QString http = chatImages() + QStringLiteral("/S1.jpg");
    // Each case gives who wrote the message, the picture section and the path expected from it. A
    // local path needs both an own message and a place in ChatImages, while the web address maps
    // to S1.jpg for either side.
    const struct
    {
        bool own;
        QString section;
        QString path;
    } cases[] = {
        {true, inside, inside},      {true, outside, QString()},
        {true, escaping, QString()}, {true, QStringLiteral("relative/own.jpg"), QString()},
        {false, inside, QString()},  {false, outside, QString()},
        {false, kPic, http},         {true, kPic, http},
    };
    for (const auto& c : cases) {
        auto message = c.own ? sending() : received(QString());
        message->appendImageWithUrl(c.section);
        EXPECT_EQ(message->imgList(), c.path) << c.section.toStdString();
        // A refused path still yields one attachment and one replacement character, only with an
        // empty path, so the picture keeps its place in the text.
        const NBMixMsgContent content = message->contentAttributedString();
        ASSERT_EQ(content.attachments.size(), 1);
        EXPECT_EQ(content.attachments.first().path, c.path);
        EXPECT_EQ(content.string, QString(NBMixMsgContent::ObjectReplacement));
    }

    // A forward of a received message never carries a local path it named.
    auto foreign =
        received(QStringLiteral("<s type=\"1\">") + outside + QStringLiteral("</s><s type=\"1\">") +
                 kPicXml + QStringLiteral("</s>"));
    // Of the two pictures only the web address survives the copy, so the list holds a single path
    // and no separator.
    auto copy = std::static_pointer_cast<NBMessageMixMsg>(
        AppMessage::copyMsgWithMsg(foreign, QStringLiteral("x@q"), QStringLiteral("chat")));
    EXPECT_FALSE(copy->content().contains(outside));
    EXPECT_TRUE(copy->content().contains(QStringLiteral("srcFileId=S1")));
    EXPECT_EQ(copy->imgList(), http);
    // An own message keeps its picture when forwarded.
    auto own = sending();
    own->appendImageWithUrl(inside);
    auto ownCopy = std::static_pointer_cast<NBMessageMixMsg>(
        AppMessage::copyMsgWithMsg(own, QStringLiteral("x@q"), QStringLiteral("chat")));
    EXPECT_EQ(ownCopy->imgList(), inside);
}

TEST_F(MixedMessageTest, ScanningNeverDecodesPictures)
{
    // The file is written only halfway through the test. Until then each call has to work from the
    // section alone, which proves that none of them needs the picture itself.
    const QString path = chatImages() + QStringLiteral("/late.png");
    auto message = sending();
    message->appendText(QStringLiteral("看图"));
    message->appendImageWithUrl(path);
    // Everything that loading and storing asks for, while the file does not exist yet.
    EXPECT_TRUE(message->haveImage());
    EXPECT_EQ(message->imgList(), path);
    EXPECT_EQ(message->msgCenterRowValues().value(QStringLiteral("_imgList")).toString(), path);
    EXPECT_EQ(message->contentOfString(), QStringLiteral("看图[图片]"));

    // Unequal sides make a swap of width and height show up in the size check.
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(path));
    const NBMixMsgContent content = message->contentAttributedString();
    ASSERT_EQ(content.attachments.size(), 1);
    // The text takes positions 0 and 1 and the line break 2, so the picture's replacement
    // character stands at 3, the location of the attachment.
    EXPECT_EQ(content.string, QStringLiteral("看图\n") + NBMixMsgContent::ObjectReplacement);
    EXPECT_EQ(content.attachments.first().location, 3);
    EXPECT_EQ(content.attachments.first().name, QStringLiteral("late.png"));
    EXPECT_EQ(content.attachments.first().image.size(), QSize(4, 3));

    // A file that is not a picture gives an attachment without one; the path stays.
    QFile junk(chatImages() + QStringLiteral("/junk.jpg"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not an image");
    junk.close();
    auto broken = sending();
    broken->appendImageWithUrl(junk.fileName());
    const NBMixMsgContent brokenContent = broken->contentAttributedString();
    EXPECT_TRUE(brokenContent.attachments.first().image.isNull());
    EXPECT_EQ(brokenContent.attachments.first().path, junk.fileName());
}

TEST_F(MixedMessageTest, AttachedPicturesKeepTheAlphaOfTheirMask)
{
    const QString path = chatImages() + QStringLiteral("/alpha.jpg");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(AlphaPicture::container());
    // Closing writes out buffered bytes, so the message reads a complete file.
    file.close();
    auto message = sending();
    message->appendImageWithUrl(path);
    const NBMixMsgContent content = message->contentAttributedString();
    ASSERT_EQ(content.attachments.size(), 1);
    EXPECT_TRUE(AlphaPicture::showsMask(content.attachments.first().image));
}

TEST_F(MixedMessageTest, RowsCarryTheMentionFlagAndImageList)
{
    // The body holds no mention, so the flag starts at 0. Once the row says 1, a true answer after
    // loading can only come from the column, not from scanning the sections.
    auto message = received(QStringLiteral("<s type=\"0\">x</s>"));
    QVariantMap row = message->msgCenterRowValues();
    EXPECT_EQ(row.value(QStringLiteral("_isHasAt")).toInt(), 0);
    row.insert(QStringLiteral("_isHasAt"), 1);
    row.insert(QStringLiteral("_imgList"), QStringLiteral("/stored/list"));
    auto loaded = std::static_pointer_cast<NBMessageMixMsg>(
        AppMessage::appMessageWithMsgCenterResultRow(row));
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->isMentioned());
    EXPECT_EQ(loaded->msgCopyContent(), QStringLiteral("x"));
}
