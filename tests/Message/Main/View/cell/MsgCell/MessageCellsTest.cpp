// ctest-label: ui
#include "Message/Main/View/cell/MsgCell/CellsFixture.h"

namespace {

// Each message is checked twice, as built and with the time bar switched on, which adds 32 to the
// height: 105 becomes 137. The digit before the identifier tells the side, 1 for own messages, but
// a hint gets 0 even when it is own. A file from another group member is 18 higher than an own
// one, 123 against 105, for the nickname line.
TEST_F(CellsTest, TableOfKindsGivesIdentifierAndRowHeight)
{
    auto hintOwn = make<NBChatHintMsg>(AppMessage::Hint, true);
    hintOwn->hintMSg = QStringLiteral("你撤回了一条消息");
    auto hintGroup = make<NBChatHintMsg>(AppMessage::Hint, false, QStringLiteral("groupchat"));
    const struct
    {
        AppMessagePtr message;
        const char* identifier;
        int row;
        int rowWithTime;
    } cases[] = {
        {file(4, true), "1_FileCellID", 105, 137},
        {file(0, false, QStringLiteral("groupchat")), "0_FileCellID", 123, 155},
        {file(4, true, QStringLiteral("groupchat")), "1_FileCellID", 105, 137},
        {hintOwn, "0_HintCellID", 38, 70},
        {hintGroup, "0_HintCellID", 38, 70},
        // A notice belongs to the notice page: in a message list it is a note line.
        {make<NBNotifyMsg>(AppMessage::Notify, false), "0_UnsupportedCellID", 38, 70},
        // The record notices have frames of their own: the work circle's is 10 + 135 high.
        {make<NBWorkCircleMsg>(AppMessage::WorkCircle, false), "0_WorkCircleCellID", 145, 177},
        {std::make_shared<AppMessage>(), "0_UnsupportedCellID", 38, 70},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChatCellKinds::reuseIdentifier(c.message), QString::fromLatin1(c.identifier));
        EXPECT_EQ(ChatCellKinds::rowHeight(c.message), c.row) << c.identifier;
        // Set on the shared message after the plain height was checked. The second height must
        // follow the flag although the message has been measured before.
        c.message->showMsgDate = 1;
        EXPECT_EQ(ChatCellKinds::rowHeight(c.message), c.rowWithTime) << c.identifier;
        if (QString::fromLatin1(c.identifier).isEmpty()) {
            EXPECT_EQ(ChatCellKinds::cellForRow(nullptr, c.message, 600, 1, nullptr, nullptr),
                      nullptr);
        }
    }
    // The calls in the loop left these sizes on the messages. The one in the group is 18 higher,
    // 38 against 20, yet both rows came out 38 high.
    EXPECT_EQ(hintOwn->bubbleBgSize, QStringLiteral("{457, 20}"));
    EXPECT_EQ(hintGroup->bubbleBgSize, QStringLiteral("{457, 38}"));
    EXPECT_EQ(ChatCellKinds::reuseIdentifier(text(QStringLiteral("x"), true)),
              QStringLiteral("1_MixCellID"));
    EXPECT_EQ(ChatCellKinds::reuseIdentifier(make<NBChatSmsMsg>(AppMessage::Sms, false)),
              QStringLiteral("0_SMSCellID"));
}

// The measured size is written to bubbleBgSize as text and the message is added to saved, so the
// length of saved counts the real measurements. Later calls read the text back.
TEST_F(CellsTest, BubbleSizeIsMeasuredOnceAndKept)
{
    auto message = text(QStringLiteral("第一次测量"), false);
    const QSizeF first = ChatMixCell::sizeWithContentText(message);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0], message);
    EXPECT_EQ(BubbleSize::fromText(message->bubbleBgSize), first);

    // Growing the content does not invalidate the kept size: the longer message still answers with
    // the first one.
    message->appendText(QStringLiteral("后来又长了很多很多很多很多很多很多很多很多很多很多很多"));
    EXPECT_EQ(ChatMixCell::sizeWithContentText(message), first);
    EXPECT_EQ(saved.size(), 1);

    // A size read back from the store is used as it is.
    auto stored = text(QStringLiteral("任意"), true);
    // Blanks inside the braces are accepted when the text is read, while toText below writes one
    // blank after the comma and no needless decimals.
    stored->bubbleBgSize = QStringLiteral("{ 120.5 ,77 }");
    EXPECT_EQ(ChatMixCell::sizeWithContentText(stored), QSizeF(120.5, 77));
    EXPECT_EQ(saved.size(), 1);
    // Text of another form is no size: the message is measured again.
    stored->bubbleBgSize = QStringLiteral("(null)");
    ChatMixCell::sizeWithContentText(stored);
    EXPECT_EQ(saved.size(), 2);
    EXPECT_EQ(BubbleSize::toText(QSizeF(78.25, 90)), QStringLiteral("{78.25, 90}"));
}

// Only a message from another member in a groupchat shows the nickname, and its label of 18 raises
// the name height from 10 to 28. The positions are mirrored for own messages: the avatar is 10
// from the right edge of the 700 wide cell, or 10 from the left edge for others.
TEST_F(CellsTest, CommonFrameBySideTypeAndTimeBar)
{
    const struct
    {
        bool own;
        const char* type;
        bool name;
    } cases[] = {
        {true, "chat", false},      {false, "chat", false},     {true, "groupchat", false},
        {false, "groupchat", true}, {false, "headline", false},
    };
    for (const auto& c : cases) {
        auto message = text(QStringLiteral("你好"), c.own, QString::fromLatin1(c.type));
        EXPECT_EQ(ChatBaseCell::getNameHeightMsg(message), c.name ? 28 : 10) << c.type;
        auto cell = shown<ChatMixCell>(message);
        EXPECT_EQ(cell->nameLabel()->isVisibleTo(cell.get()), c.name) << c.type;
        EXPECT_EQ(cell->nameLabel()->height(), c.name ? 18 : 0);
        const QRect avatar = cell->userHead()->geometry();
        EXPECT_EQ(avatar.size(), QSize(34, 34));
        // QRect::right() is left + width - 1, so a further 1 is taken off to get the real gap. An
        // avatar of 34 at x = 656 has right() = 689, and 700 - 689 - 1 = 10.
        EXPECT_EQ(c.own ? 700 - avatar.right() - 1 : avatar.left(), 10);
        const QRect bubble = cell->bubbleBg()->geometry();
        EXPECT_EQ(c.own ? avatar.left() - bubble.right() - 1 : bubble.left() - avatar.right() - 1,
                  10);
        // The bubble starts 5 below the name label, at 23 with a nickname and at 5 without, and
        // leaves 15 free under it.
        EXPECT_EQ(bubble.top(), cell->nameLabel()->height() + 5);
        EXPECT_EQ(cell->msgView()->height() - bubble.bottom() - 1, 15);
        EXPECT_FALSE(cell->timeView()->isVisibleTo(cell.get()));
    }
    // Both messages have the same text and side, so the difference of 32 in height is the time bar
    // alone. The same 32 then pushes the message view down.
    auto dated = text(QStringLiteral("你好"), false);
    dated->showMsgDate = 1;
    auto undated = text(QStringLiteral("你好"), false);
    EXPECT_EQ(ChatCellKinds::rowHeight(dated), ChatCellKinds::rowHeight(undated) + 32);
    auto cell = shown<ChatMixCell>(dated);
    EXPECT_TRUE(cell->timeView()->isVisibleTo(cell.get()));
    EXPECT_EQ(cell->msgView()->y(), 32);
    EXPECT_FALSE(cell->timeLabel()->text().isEmpty());
}

// One message and one cell go through all the states, so whatever the previous state left visible
// would fail the next step. The cell is not on screen, hence isVisibleTo(), which tells whether a
// child would be visible if the cell were.
TEST_F(CellsTest, SendStateOfOwnMessages)
{
    auto message = text(QStringLiteral("发送中"), true);
    message->sndState = AppMessage::Sending;
    auto cell = shown<ChatMixCell>(message);
    EXPECT_TRUE(cell->ai()->isVisibleTo(cell.get()));
    EXPECT_TRUE(cell->ai()->isAnimating());
    EXPECT_FALSE(cell->btnReSend()->isVisibleTo(cell.get()));

    const struct
    {
        qint64 state;
        bool spinner, resend;
    } steps[] = {{AppMessage::Failed, false, true},
                 {AppMessage::Sent, false, false},
                 {AppMessage::Sending, true, false},
                 // What a store can still hold for a message that never got through: the reused
                 // cell drops its spinner and offers the resend.
                 {AppMessage::Resending, false, true},
                 {AppMessage::Sending, true, false},
                 {7, false, true}};
    // A state is applied by configuring the cell again, not by the change to the message itself.
    // The last step uses 7, a value outside the named states here, and it is treated like a
    // failure: no spinner, resend offered.
    for (const auto& step : steps) {
        message->sndState = step.state;
        cell->configWithModel(message);
        EXPECT_EQ(cell->ai()->isVisibleTo(cell.get()), step.spinner) << step.state;
        EXPECT_EQ(cell->btnReSend()->isVisibleTo(cell.get()), step.resend) << step.state;
    }
    // The resend button sits beside the bubble, outside it.
    message->sndState = AppMessage::Failed;
    cell->configWithModel(message);
    EXPECT_EQ(cell->bubbleBg()->x() - cell->btnReSend()->geometry().right() - 1, 5);

    // The state Failed on a message from someone else brings neither button nor spinner: the side
    // is decisive before the state.
    auto others = text(QStringLiteral("别人的"), false);
    others->sndState = AppMessage::Failed;
    auto other = shown<ChatMixCell>(others);
    EXPECT_FALSE(other->btnReSend()->isVisibleTo(other.get()));
    EXPECT_FALSE(other->ai()->isVisibleTo(other.get()));
}

// The delegate gets the tag of the cell with each report, so the tag 12 must come back from the
// resend, the deletion and the avatar click alike. The recorder keeps them in the order they
// happen.
TEST_F(CellsTest, ResendMenuAndAvatarReportTheRow)
{
    auto message = text(QStringLiteral("失败了"), true);
    message->sndState = AppMessage::Failed;
    auto cell = shown<ChatMixCell>(message);
    cell->show();
    Recorder recorder;
    cell->setDelegate(&recorder);
    cell->setCellTag(12);
    ViewEvents::click(cell->btnReSend());
    QMenu* menu = cell->myMenu();
    // The menu is awaited because the click need not have opened it by the time it returns. The
    // actions are checked and triggered by index, so their order matters: resend first, delete
    // second.
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("重新发送"));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("删除"));
    menu->actions()[0]->trigger();
    menu->actions()[1]->trigger();
    menu->hide();
    ViewEvents::click(cell->userHead());
    EXPECT_EQ(recorder.calls, (QStringList{QStringLiteral("resend 12"), QStringLiteral("delete 12"),
                                           QStringLiteral("head 12")}));
    // Without a delegate the same menu entry and avatar click must do nothing, so the count stays
    // at the 3 calls made before.
    cell->setDelegate(nullptr);
    menu->actions()[0]->trigger();
    ViewEvents::click(cell->userHead());
    EXPECT_EQ(recorder.calls.size(), 3);
}

// Recomputes the bubble size independently from a plain text document and the paddings, and
// compares it with sizeWithContentText. The numbers added are the contract here: changing a margin
// in the cell means changing the matching term in this test.
TEST_F(CellsTest, MixedBubbleFormulas)
{
    // Lays the text out as the cell is expected to. The margin is set to 0 because a QTextDocument
    // has one of 4 by default, which would enter both results. The width limit is set before the
    // ideal width is read, as wrapping decides it.
    auto measured = [](const QString& content, double limit) {
        QTextDocument document;
        document.setDocumentMargin(0);
        document.setDefaultFont(ChatMixCell::textFont());
        document.setPlainText(content);
        document.setTextWidth(limit);
        return QSizeF(document.idealWidth(), document.size().height());
    };
    // A short line from another member of a group.
    auto shortLine = text(QStringLiteral("好的，收到"), false, QStringLiteral("groupchat"));
    const QSizeF line = measured(QStringLiteral("好的，收到"), ChatMixCell::kOthersWidthLimit);
    double width = line.width() + 22.5;
    if (width < 30)
        width += 5;
    const QSizeF size = ChatMixCell::sizeWithContentText(shortLine);
    EXPECT_NEAR(size.width(), width + 6.25, 0.01);
    EXPECT_NEAR(size.height(), line.height() + 5 + 28 + 20, 0.01);

    // Long Chinese text wraps at the limit on both sides.
    QString longText;
    for (int i = 0; i < 12; ++i)
        longText += QStringLiteral("这是一段很长的中文消息，用来检查换行和气泡的宽度。");
    for (bool own : {true, false}) {
        auto message = text(longText, own);
        const double limit = own ? ChatMixCell::kOwnWidthLimit : ChatMixCell::kOthersWidthLimit;
        const QSizeF wrapped = measured(longText, limit);
        // Makes sure that the text really wrapped into several lines, otherwise the formulas for
        // tall bubbles below would not be exercised.
        ASSERT_GT(wrapped.height(), 65);
        const QSizeF bubble = ChatMixCell::sizeWithContentText(message);
        EXPECT_NEAR(bubble.width(), 472, 0.01);
        // The paddings come to 50 here, with 10 for the name height since no nickname is shown,
        // and 15 that the short line above does not have. Text 100 high gives a bubble of 150.
        EXPECT_NEAR(bubble.height(), wrapped.height() + 5 + 15 + 10 + 20, 0.01);
        // One font for measuring and showing: the text fits its view.
        auto cell = shown<ChatMixCell>(message);
        EXPECT_NEAR(cell->bubbleWidth(), limit + 15, 0.01);
        // The document height may be fractional while a widget height is a whole number, so half a
        // pixel is allowed.
        EXPECT_LE(cell->mixTextView()->document()->size().height(),
                  cell->mixTextView()->height() + 0.5);
        EXPECT_EQ(cell->mixTextView()->document()->defaultFont(), ChatMixCell::textFont());
    }
}

// Finds the edge of the bubble in the drawn pixels, since the geometry of the bubble widget also
// covers its tail and says nothing about where the body begins.
TEST_F(CellsTest, TextKeepsRoomFromTheBubblesBodyOnEitherSide)
{
    for (bool own : {true, false}) {
        auto cell = shown<ChatMixCell>(text(QStringLiteral("在吗？"), own));
        const QImage image = cell->grab().toImage();
        // The bubble geometry is relative to its parent, but the picture was grabbed from the
        // whole cell. Mapping the origin of the parent into the cell brings both into one
        // coordinate system.
        const QRect bubble = cell->bubbleBg()->geometry().translated(
            cell->bubbleBg()->parentWidget()->mapTo(cell.get(), QPoint()));
        // Below the text, the first drawn column from the left is the body's edge: the tail
        // of others' bubbles sits higher up.
        const int y = bubble.bottom() - 6;
        int edge = bubble.left();
        // Nearly white columns, with a lightness above 245, count as background. The bound at the
        // right edge ends the scan when nothing darker is found, and the check below then fails
        // instead of the loop running out of the picture.
        while (edge < bubble.right() && image.pixelColor(edge, y).lightness() > 245)
            ++edge;
        const int textLeft = cell->mixTextView()->mapTo(cell.get(), QPoint()).x();
        EXPECT_GE(textLeft - edge, 4)
            << (own ? "own" : "others'") << " bubble, body at " << edge - bubble.left()
            << ", text at " << textLeft - bubble.left();
    }
}

// A picture is scaled down so that its longer side is at most 160, and a side that ends up under
// 30 is raised to 30. So 640x480 is divided by 4 to 160x120, while 100x20 becomes 100x30. Of two
// sizes in one address srcPicSize wins. An address without a readable size gives 100x100, but a
// zero side or an empty address gives an empty size.
TEST_F(CellsTest, PictureSizes)
{
    const struct
    {
        const char* address;
        QSizeF size;
    } cases[] = {
        {"http://f/x?fileId=1&srcPicSize=640x480", {160, 120}},
        {"http://f/x?a=1&&size=100x20", {100, 30}},
        {"http://f/x?srcPicSize=640x480&&size=100x20", {160, 120}},
        {"http://f/x?id=3", {100, 100}},
        {"http://f/x?srcPicSize=640by480", {100, 100}},
        {"http://f/x?srcPicSize=0x50", {0, 0}},
        {"", {0, 0}},
        {"/etc/hostname", {100, 100}}, // a path outside the picture folder tells nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChatMixCell::sizeForPhoto(QString::fromLatin1(c.address)), c.size) << c.address;
    // The height is the longer side here: 900 shrinks to 160, and 300 * 160 / 900 = 53.33.
    const QSizeF tall = ChatMixCell::convertImageSize(300, 900);
    EXPECT_NEAR(tall.width(), 53.33, 0.01);
    EXPECT_EQ(tall.height(), 160);
    // Only the short side is raised to 30, the width of 50 stays, so the proportions are given up.
    // The next line shows that a picture within both limits is not enlarged.
    EXPECT_EQ(ChatMixCell::convertImageSize(50, 10), QSizeF(50, 30));
    EXPECT_EQ(ChatMixCell::convertImageSize(120, 80), QSizeF(120, 80));
}

// The sections are a text with an emoticon, a picture and two mentions. Emoticon and picture each
// take one object replacement character, U+FFFC, so positions in the document can be counted: text
// at 0, emoticon at 1, picture at 2, line break at 3, mention from 4.
TEST_F(CellsTest, DisplayTextOfSectionsInOrder)
{
    auto message = make<NBMessageMixMsg>(AppMessage::Mix, false, QStringLiteral("groupchat"));
    message->appendText(QStringLiteral("看[微笑]"));
    message->appendImageWithUrl(cachedPicture(QStringLiteral("disp1"), {64, 64}, Qt::blue));
    message->appendAlertWithJid(QStringLiteral("all@q"));
    message->appendAlertWithJid(QStringLiteral("nobody@q"));
    // Index 3 is the second mention, as the text with its emoticon is one section. With its name
    // emptied it leaves no trace in the expected text, not even an "@".
    message->msgContentArray()[3]->setAlertUserName(QString());
    auto cell = shown<ChatMixCell>(message);
    QTextDocument* document = cell->mixAttributed();
    ASSERT_TRUE(document);
    EXPECT_EQ(document->toPlainText(), QStringLiteral("看\uFFFC\uFFFC\n@全体成员 "));
    ASSERT_EQ(cell->imageRanges().size(), 1);
    // Start and length of the picture. The emoticon at position 1 is not in the list, though it
    // uses the same character, so an index into this list counts pictures only.
    EXPECT_EQ(cell->imageRanges()[0], std::make_pair(2, 1));
    QTextCursor mention(document);
    // charFormat() describes the character before the cursor, so position 5 reads the format of
    // the "@" at position 4.
    mention.setPosition(5);
    EXPECT_EQ(mention.charFormat().foreground().color(), QColor(Qt::blue));

    // A picture that stands alone gets no line break after it, unlike the one followed by a
    // mention above.
    auto single = make<NBMessageMixMsg>(AppMessage::Mix, false);
    single->appendImageWithUrl(cachedPicture(QStringLiteral("disp2"), {64, 64}, Qt::blue));
    auto singleCell = shown<ChatMixCell>(single);
    EXPECT_EQ(singleCell->mixAttributed()->toPlainText(), QStringLiteral("\uFFFC"));

    // A cell shown again for another message shows that message's text, not the last one's.
    auto next = text(QStringLiteral("下一条"), false);
    ChatCellKinds::rowHeight(next);
    singleCell->configWithModel(next);
    EXPECT_EQ(singleCell->mixTextView()->toPlainText(), QStringLiteral("下一条"));
    singleCell->configWithModel(single);
    EXPECT_EQ(singleCell->mixTextView()->toPlainText(), QStringLiteral("\uFFFC"));
}

// The recorder is given the schemes file and ftp next to the web ones, so an attempt to open a
// local path would also show in its count. Each step checks the count first and then the address
// that was added.
TEST_F(CellsTest, PictureAndLinkClicksOpenOnlyWhatMayBeOpened)
{
    UrlOpenRecorder recorder{{QStringLiteral("http"), QStringLiteral("https"),
                              QStringLiteral("mailto"), QStringLiteral("file"),
                              QStringLiteral("ftp")}};
    // A received picture opens its cached full-size copy.
    const QString cached = account + QStringLiteral("/ChatImages/orig77.jpg");
    QFile cache(cached);
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
    cache.write(pngBytes({8, 8}, Qt::red));
    // Closed before the cell is built, so that the written bytes are flushed when the picture is
    // looked up.
    cache.close();
    auto received = make<NBMessageMixMsg>(AppMessage::Mix, false);
    received->appendImageWithUrl(QStringLiteral(
        "http://127.0.0.1:9/d?&fileId=t77&picSize=1&srcFileId=orig77&srcPicSize=8x8"));
    received->appendImageWithUrl(QStringLiteral("/etc/hostname"));
    auto cell = shown<ChatMixCell>(received);
    cell->mixCellClickImageIndex(0);
    ASSERT_EQ(recorder.opened.size(), 1);
    // The canonical path is compared, so the check also holds where the account folder is reached
    // through a symbolic link.
    EXPECT_EQ(recorder.opened[0], QUrl::fromLocalFile(QFileInfo(cached).canonicalFilePath()));
    // A local path named by a peer is never opened, nor an index past the end.
    cell->mixCellClickImageIndex(1);
    // The message has two pictures, so 0 and 1 are the valid indexes and 5 must be ignored without
    // an effect.
    cell->mixCellClickImageIndex(5);
    EXPECT_EQ(recorder.opened.size(), 1);

    // A link opens after a click on it, as an http address.
    auto link = text(QStringLiteral("看看 www.example.com 吧"), false);
    auto linkCell = shown<ChatMixCell>(link);
    linkCell->show();
    QTextCursor at(linkCell->mixTextView()->document());
    // Two characters and a blank precede the link, so position 6 lies after its "www" and inside
    // it.
    at.setPosition(6);
    const QPoint point = linkCell->mixTextView()->cursorRect(at).center();
    // cursorRect() is in viewport coordinates, so the events go to the viewport and not to the
    // text view itself. Press and release use the same point, which makes them a click and not a
    // selection.
    ViewEvents::press(linkCell->mixTextView()->viewport(), Qt::LeftButton, point);
    ViewEvents::release(linkCell->mixTextView()->viewport(), Qt::LeftButton, point);
    ASSERT_EQ(recorder.opened.size(), 2);
    EXPECT_EQ(recorder.opened[1], QUrl(QStringLiteral("http://www.example.com")));
}

// Serves every path with one 64x48 picture, the size the addresses in the tests announce, except
// paths containing "broken", which get a 404. The kind of answer is thus chosen by the address
// alone.
class PictureServer : public HttpTestServer
{
public:
    PictureServer() : HttpTestServer(QStringLiteral("127.0.0.61")) {}

protected:
    void answer(QTcpSocket* socket, const Request& request) override
    {
        if (request.path.contains("broken"))
            reply(socket, 404, "text/plain", "no");
        else
            reply(socket, 200, "image/png", pngBytes({64, 48}, Qt::darkGreen));
    }
};

// Follows a download to the row: the arrival of the picture is reported to the delegate with the
// tag of the cell. Two attachments without a cell then cover the cases where nothing may be
// reported or changed, a failed download and one that was overtaken by a new tag.
TEST_F(CellsTest, ArrivingPictureRefreshesTheRowItIsShownIn)
{
    PictureServer server;
    auto message = make<NBMessageMixMsg>(AppMessage::Mix, false);
    message->appendImageWithUrl(
        server.base() +
        QStringLiteral("/d?&fileId=th1&picSize=1&srcFileId=full1&srcPicSize=64x48"));
    const int height = ChatCellKinds::rowHeight(message);
    Recorder recorder;
    std::unique_ptr<ChatMixCell> cell(ChatMixCell::cellWithFrame(
        QRect(0, 0, 700, 60), nullptr, ChatCellKinds::reuseIdentifier(message), nullptr));
    // The downloader has to be set before the cell is configured, as configuring starts the load.
    // Delegate and tag can follow, because the answer is handled only when the wait below runs the
    // event loop.
    cell->setDownloader(&downloader);
    cell->configWithModel(message);
    cell->setDelegate(&recorder);
    cell->setCellTag(3);
    cell->resize(700, height);
    ASSERT_TRUE(waitUntil([&] { return recorder.calls.contains(QStringLiteral("update 3")); }));
    // The full-size copy lands in the cache, so the next load reads no network.
    EXPECT_TRUE(waitUntil(
        [&] { return QFile::exists(account + QStringLiteral("/ChatImages/full1.jpg")); }));

    // A picture that cannot be fetched shows the failure picture and reports nothing.
    QTextDocument document;
    auto* attachment = new CellImageAttachment(&document);
    attachment->setDownloader(&downloader);
    bool called = false;
    attachment->setBlock([&](bool) { called = true; });
    attachment->loadCellImage(server.base() + QStringLiteral("/broken"), QImage(), {40, 40}, 9);
    // Taken before the event loop runs, so it is the picture shown while loading. A different
    // picture later means that the failure has been handled.
    const QImage loading = attachment->shownImage();
    ASSERT_TRUE(waitUntil([&] { return attachment->shownImage() != loading; }));
    EXPECT_FALSE(called);

    // A download that ends after the attachment took another tag leaves it alone.
    auto* late = new CellImageAttachment(&document);
    late->setDownloader(&downloader);
    late->loadCellImage(server.base() + QStringLiteral("/late.png"), QImage(), {40, 40}, 1);
    // The tag changes from 1 to 2 before the event loop gets a chance to deliver the answer, so
    // the download ends under a tag the attachment no longer has.
    late->setTag(2);
    const QImage before = late->shownImage();
    // No change is expected, so there is no condition to wait for. The fixed time lets the
    // download end before the pictures are compared.
    TestSupport::pumpFor(300);
    EXPECT_EQ(late->shownImage(), before);
}

// Three attachments ask for the same address before the first answer can arrive, so they must
// share the download and still each be given its result. The server counts what really reached it.
TEST_F(CellsTest, OnePictureShownTwiceIsFetchedOnce)
{
    PictureServer server;
    const QString address =
        server.base() + QStringLiteral("/d?&fileId=th2&picSize=1&srcFileId=full2&srcPicSize=64x48");
    QTextDocument document;
    QList<CellImageAttachment*> attachments;
    for (int i = 0; i < 3; ++i) {
        attachments << new CellImageAttachment(&document);
        attachments.last()->setDownloader(&downloader);
        attachments.last()->loadCellImage(address, QImage(), {40, 40}, i);
    }
    const QImage loading = attachments.first()->shownImage();
    // Waits for the full-size file as well as for all three attachments. Waiting for the pictures
    // alone could end before the second request is made, and the count would be taken too early.
    ASSERT_TRUE(waitUntil([&] {
        return QFile::exists(account + QStringLiteral("/ChatImages/full2.jpg")) &&
               std::all_of(attachments.begin(), attachments.end(),
                           [&](CellImageAttachment* a) { return a->shownImage() != loading; });
    }));
    // Gives a surplus request time to reach the server, which would otherwise be missed by the
    // count.
    TestSupport::pumpFor(50);
    // One thumbnail and one full-size copy, whatever the number of places showing it.
    EXPECT_EQ(server.received.size(), 2);
}

// The bytes are written under a .jpg name into the picture folder of the account and loaded as a
// local path. No downloader is set and nothing is waited for, so the picture must be complete when
// loadCellImage returns, with its transparency intact.
TEST_F(CellsTest, APictureWithAnAlphaMaskKeepsItsTransparencyInTheText)
{
    QDir().mkpath(account + QStringLiteral("/ChatImages"));
    const QString path = account + QStringLiteral("/ChatImages/alpha.jpg");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(AlphaPicture::container());
    file.close();
    QTextDocument document;
    auto* attachment = new CellImageAttachment(&document);
    attachment->loadCellImage(path, QImage(), {40, 40}, 1);
    EXPECT_TRUE(AlphaPicture::showsMask(attachment->shownImage()));
}

// The hint is built as own and as received, both with the state Failed, which would bring the
// resend button on an own text message. Here the cell reports bMe() as false on both sides and
// shows neither avatar nor button.
TEST_F(CellsTest, HintCellIsCentredAndTheSameForBothSides)
{
    for (bool own : {true, false}) {
        auto hint = make<NBChatHintMsg>(AppMessage::Hint, own);
        hint->hintMSg = QStringLiteral("对方拒绝接收文件");
        hint->sndState = AppMessage::Failed;
        auto cell = shown<ChatHintCell>(hint);
        EXPECT_FALSE(cell->bMe());
        EXPECT_FALSE(cell->userHead()->isVisibleTo(cell.get()));
        EXPECT_FALSE(cell->btnReSend()->isVisibleTo(cell.get()));
        const QRect label = cell->hintLabel()->geometry();
        // The text width is rounded up before 10 is added, so the label is never narrower than its
        // text: 96.3 gives 97 + 10 = 107. An empty hint, checked at the end, keeps just the 10.
        const int expected =
            int(std::ceil(TextMeasure::getRowWidth(hint->hintMSg, 12, 1e6, 20))) + 10;
        EXPECT_EQ(label.width(), expected);
        // A tolerance of one pixel covers the rounding when the view and the label cannot be
        // centred exactly in whole numbers.
        EXPECT_LE(std::abs(label.center().x() - cell->hintView()->width() / 2), 1);
        EXPECT_EQ(label.height(), 20);
    }
    auto empty = make<NBChatHintMsg>(AppMessage::Hint, false);
    auto cell = shown<ChatHintCell>(empty);
    EXPECT_EQ(cell->hintLabel()->width(), 10);
}

// A short SMS is treated as at least 78 wide, then 20 is added for the measured size and 50 for
// the bubble on screen. Text 48 wide gives 98 and 128, text 90 wide gives 110 and 140.
TEST_F(CellsTest, SmsSizes)
{
    const QString shortText = QStringLiteral("明天开会");
    const double m = TextMeasure::getRowWidth(shortText, 12, 1e6, 20);
    auto own = make<NBChatSmsMsg>(AppMessage::Sms, true);
    own->contentStr = shortText;
    EXPECT_EQ(ChatSMSCellMAS::sizeWithContentText(own), QSizeF(std::max(78.0, m) + 20, 90));
    auto cell = shown<ChatSMSCellMAS>(own);
    EXPECT_NEAR(cell->bubbleWidth(), std::max(78.0, m) + 50, 0.01);
    EXPECT_EQ(cell->smsText()->toPlainText(), shortText);
    EXPECT_GE(cell->smsBackView()->height(), 17);

    // A member's one-line SMS in a group keeps its text room under the nickname.
    auto group = make<NBChatSmsMsg>(AppMessage::Sms, false, QStringLiteral("groupchat"));
    group->contentStr = shortText;
    // The nickname adds its 18 to the 90 of the plain message. The equal heights of the text
    // background below show that the name takes its room from the bubble and not from the text.
    EXPECT_EQ(ChatSMSCellMAS::sizeWithContentText(group).height(), 108);
    auto groupCell = shown<ChatSMSCellMAS>(group);
    EXPECT_EQ(groupCell->smsBackView()->height(), cell->smsBackView()->height());

    QString longText;
    for (int i = 0; i < 6; ++i)
        longText += QStringLiteral("这是一条比较长的免费短信内容，");
    auto wide = make<NBChatSmsMsg>(AppMessage::Sms, false);
    wide->contentStr = longText;
    const QSizeF size = ChatSMSCellMAS::sizeWithContentText(wide);
    // Long text is held at a width of 427, and the height follows from wrapping at that same
    // width: text 40 high gives 10 + 40 + 70 = 120.
    EXPECT_EQ(size.width(), 427);
    EXPECT_NEAR(size.height(), 10 + TextMeasure::getRowHeight(longText, 12, 427) + 70, 0.01);

    // A body that breaks off before its content gives an empty text and no failure. In a complete
    // one the XML entity is decoded, so "&amp;" arrives as "&".
    EXPECT_EQ(ChatSMSCellMAS::smsTextOfBody(QStringLiteral("<body><sms>")), QString());
    EXPECT_EQ(ChatSMSCellMAS::smsTextOfBody(
                  QStringLiteral("<body type='4'><sms><content>a&amp;b</content></sms></body>")),
              QStringLiteral("a&b"));
}

// Feeds a table from a list of messages and acts as both its data source and its delegate. The
// list index is the row number, and heights and cells are taken from the message on each call, so
// a change to the list shows after the next reload.
class Conversation : public TableViewDataSource, public TableViewDelegate
{
public:
    QList<AppMessagePtr> messages;
    int numberOfRowsInTableView(TableView*) override { return int(messages.size()); }
    double tableViewHeightOfRow(TableView*, int row) override
    {
        return ChatCellKinds::rowHeight(messages[row]);
    }
    // The table is passed on with the row, and the width comes from its viewport, which excludes
    // the frame and a scroll bar that takes up room.
    QWidget* tableViewViewForRow(TableView* table, int row) override
    {
        return ChatCellKinds::cellForRow(table, messages[row], table->viewport()->width(), row,
                                         nullptr, table);
    }
    bool tableViewShouldSelectRow(TableView*, int) override { return false; }
};

// Runs the kinds together through a real table: every row must have a view with the identifier of
// its message and the height computed for it. It then checks that a reload measures nothing again,
// and saves the rendered table as a picture.
TEST_F(CellsTest, AConversationOfEveryKind)
{
    Conversation conversation;
    // The time bar flag is set before the message enters the list, and so before the table asks
    // for its height, which depends on it.
    auto add = [&](const AppMessagePtr& m, int showDate = 0) {
        m->showMsgDate = showDate;
        conversation.messages.append(m);
    };
    add(text(QStringLiteral("早上好[微笑]，今天下午三点在三楼会议室开会，请准时参加。"), false,
             QStringLiteral("groupchat")),
        1);
    add(text(QStringLiteral("收到[强][强]"), true, QStringLiteral("groupchat")));
    auto links = text(QStringLiteral("资料在 https://docs.example.com/q3 ，有问题发邮件到 "
                                     "sales@example.com 或打 13900000002 #季度总结#"),
                      false, QStringLiteral("groupchat"));
    add(links);
    auto mention = make<NBMessageMixMsg>(AppMessage::Mix, false, QStringLiteral("groupchat"));
    mention->appendAlertWithJid(QStringLiteral("all@q"));
    mention->appendText(QStringLiteral("大家看一下这张图"));
    mention->appendImageWithUrl(
        cachedPicture(QStringLiteral("conv1"), {320, 200}, QColor(90, 160, 220)));
    add(mention);
    auto hint = make<NBChatHintMsg>(AppMessage::Hint, false);
    hint->hintMSg = QStringLiteral("李娜撤回了一条消息");
    add(hint, 1);
    auto sending = text(QStringLiteral("这条还在发送"), true);
    sending->sndState = AppMessage::Sending;
    add(sending);
    auto failed = text(QStringLiteral("这条发送失败了，可以重新发送"), true);
    failed->sndState = AppMessage::Failed;
    add(failed);
    QString longText;
    for (int i = 0; i < 5; ++i)
        longText += QStringLiteral("很长的一段中文消息会在气泡里自动换行，宽度不会超过限制。");
    add(text(longText, false));
    auto sms = make<NBChatSmsMsg>(AppMessage::Sms, true);
    sms->contentStr = QStringLiteral("明天上午九点出发，别迟到");
    add(sms);
    for (int state : {-1, 0, 2, 8, 5}) {
        // States 0 and 5 are built as received files, the other three as own ones. Progress and
        // speed are set on all of them, whether or not the state shows them.
        auto f = file(state, state != 0 && state != 5);
        f->progress = 0.4;
        f->fileSpeed = QStringLiteral("256KB/s");
        add(f);
    }

    // Declared after the conversation it points to, so it is destroyed first and never holds a
    // dangling data source or delegate.
    TableView table;
    table.setDataSource(&conversation);
    table.setDelegate(&conversation);
    // The height is generous so that all rows are in view, as the loop below expects a view for
    // each row and not just for the first ones.
    table.resize(720, 2400);
    table.show();
    table.reloadData();
    QApplication::processEvents();
    for (int row = 0; row < conversation.messages.size(); ++row) {
        QWidget* view = table.viewAtRow(row);
        ASSERT_TRUE(view) << row;
        EXPECT_EQ(TableView::identifier(view),
                  ChatCellKinds::reuseIdentifier(conversation.messages[row]));
        EXPECT_EQ(table.rectOfRow(row).height(),
                  ChatCellKinds::rowHeight(conversation.messages[row]));
    }
    const int measured = int(saved.size());
    // One entry for each message, although the loop above has asked for the heights again after
    // the table did.
    EXPECT_EQ(measured, conversation.messages.size());
    table.reloadData();
    QApplication::processEvents();
    EXPECT_EQ(saved.size(), measured); // measured once, kept on the messages

    const QString folder = QStringLiteral(TESSEL_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    // Fits the table to its content so that the picture holds all rows without a large empty area.
    // The events are processed before the grab so that the new layout is in place.
    table.resize(720, int(table.contentHeight()) + 4);
    QApplication::processEvents();
    EXPECT_TRUE(table.grab().save(folder + QStringLiteral("/message-cells.png")));
}

} // namespace
