// ctest-label: ui
#include "Message/Main/Controller/ConversationFixture.h"

namespace {

// Checks what a row of the conversation list shows: badge, last line, marks, avatar, close button
// and their places. Each test builds session items with item(), hands them to showUserData of a
// single ChatUserCell and then reads the cell's child views. File counts, the group's name and the
// mentioning person's name are put into the store beforehand, since the item does not carry them.
// The cell is reused for one conversation after another, so anything left over from the previous
// one makes a check fail. Visibility is asked relative to the cell, which works while the cell
// itself is not shown.
class ChatUserCellTest : public ConversationTest
{
protected:
    static NBSessionItemPtr item(const AppUserPtr& peer, quint64 unread, const QString& text)
    {
        auto c = std::make_shared<NBSessionItem>();
        // The session key is the bare form of the peer's Jid, while the message below keeps the
        // Jid as given.
        c->jId = AppCenter::getBareJid(peer->Jid);
        c->unReadNum = unread;
        c->setToUser(peer);
        AppMessagePtr m = textMsg(peer->Jid, QStringLiteral("me@q"), 5, unread, 10, text);
        // Kept equal to the id of the message set below, so that the item and its last message
        // agree.
        c->msgId = 5;
        c->setMessage(m);
        return c;
    }

    static QRect frameOf(const QWidget* w) { return w->geometry(); }
};

TEST_F(ChatUserCellTest, BadgeCountsMessagesAndFiles)
{
    const struct
    {
        // The badge shows the sum of unread messages and files: 1 and 2 give "3". 99 is the last
        // number written out; 100 and 250 + 3 = 253 both become "99+" on the three-digit image.
        quint64 unread;
        int files;
        const char* image;
        const char* text;
    } cases[] = {
        {0, 0, "", ""},         {9, 0, "1位数", "9"},     {1, 2, "1位数", "3"},
        {99, 0, "2位数", "99"}, {100, 0, "3位数", "99+"}, {250, 3, "3位数", "99+"},
    };
    ChatUserCell cell(QRect(0, 0, 250, 60));
    for (const auto& c : cases) {
        const AppUserPtr peer = person(QStringLiteral("P-%1").arg(c.unread), QStringLiteral("甲"));
        // Removes the count of the previous pass. A case without files inserts no row, so it also
        // covers a peer with no entry in the table.
        sql(QStringLiteral("DELETE FROM chat_fileNumber"));
        if (c.files > 0)
            sql(QStringLiteral("INSERT INTO chat_fileNumber (_userJID, _unReadNum) VALUES (?, ?)"),
                {peer->Jid, c.files});
        cell.showUserData(item(peer, c.unread, QStringLiteral("在吗")));
        const bool shown = *c.image != 0;
        SCOPED_TRACE(c.unread);
        EXPECT_EQ(cell.bageView->isVisibleTo(&cell), shown);
        EXPECT_EQ(cell.bageNum->isVisibleTo(&cell), shown);
        EXPECT_EQ(cell.bageImageName(), QString::fromUtf8(c.image));
        if (!shown)
            continue;
        EXPECT_EQ(cell.bageNum->text(), QString::fromUtf8(c.text));
        // The number lies exactly over the image, so both have to move and resize together.
        EXPECT_EQ(cell.bageNum->geometry(), cell.bageView->geometry());
        // The expected size is taken from the image itself, so the test holds for other artwork; a
        // null image would make the geometry check below meaningless.
        const QImage image = AppBundle::imageNamed(cell.bageImageName());
        ASSERT_FALSE(image.isNull());
        // Bottom-left (W - 37, H - 50), 5 further left from 100 on; the image's size + 10 wide.
        const int left = c.unread + c.files >= 100 ? 250 - 42 : 250 - 37;
        // Qt counts y from the top: an image of height h starts at 50 - h, which keeps its lower
        // edge 10 above the row's. A total of 253 starts at x = 208, one of 99 at x = 213.
        EXPECT_EQ(cell.bageView->geometry(),
                  QRect(left, 60 - 10 - image.height(), image.width() + 10, image.height()));
    }
}

TEST_F(ChatUserCellTest, LastLineDraftFailedMarkTimeAndPin)
{
    ChatUserCell cell(QRect(0, 0, 250, 60));
    const AppUserPtr peer = person(QStringLiteral("P-a"), QStringLiteral("王小明"));
    NBSessionItemPtr c = item(peer, 0, QStringLiteral("明天开会"));
    cell.showUserData(c);
    EXPECT_EQ(cell.nameLabel->text(), QStringLiteral("王小明"));
    EXPECT_TRUE(cell.msgLabel->text().contains(QStringLiteral("明天开会")))
        << cell.msgLabel->text().toStdString();
    EXPECT_FALSE(cell.msgLabel->text().contains(QStringLiteral("[草稿]")));
    EXPECT_EQ(cell.msgLabel->geometry(), QRect(65, 35, 250 - 95, 20));
    EXPECT_FALSE(cell.unSendView->isVisibleTo(&cell));
    EXPECT_EQ(cell.timeLable->text(), c->msgTimeStr());
    EXPECT_FALSE(cell.timeLable->text().isEmpty());
    EXPECT_EQ(cell.backgroundColor().alpha(), 0);

    // A draft takes the line: the red mark, then the text in the line's colour.
    c->draft = QStringLiteral("还没写完");
    // Draft and weight change in the same pass. The draft shows in the line, the weight in the
    // background, which was fully transparent before.
    c->weight = 3;
    cell.showUserData(c);
    EXPECT_EQ(cell.msgLabel->text(),
              QStringLiteral("<span style=\"color:#ff0000\">[草稿]</span>还没写完"));
    EXPECT_EQ(cell.backgroundColor(), QColor(240, 240, 240));

    // A failed last message moves the line 20 to the right, beside the failed mark.
    c->draft.clear();
    // Set on the message the item already holds, so the cell has to read the state again at each
    // showUserData.
    c->message()->sndState = AppMessage::Failed;
    cell.showUserData(c);
    EXPECT_TRUE(cell.unSendView->isVisibleTo(&cell));
    // The left edge moves from 65 to 85 and the width shrinks from 155 to 135, so the line still
    // ends at 220.
    EXPECT_EQ(cell.msgLabel->geometry(), QRect(85, 35, 250 - 115, 20));
    EXPECT_EQ(cell.unSendView->geometry(), QRect(65, 60 - 10 - 15, 15, 15));

    // Wider rows: the name and line grow, the time and badge keep their distance to the right.
    cell.show();
    // A hidden widget gets its resize event only once it is shown, hence the show() before this.
    // At 400 wide the line ends at 85 + 285 = 370, again 30 before the right edge.
    cell.resize(400, 60);
    TestSupport::pumpFor(1);
    EXPECT_EQ(cell.msgLabel->geometry(), QRect(85, 35, 400 - 115, 20));
    EXPECT_EQ(cell.nameLabel->geometry(), QRect(65, 10, 400 - 125, 20));
    EXPECT_EQ(cell.timeLable->geometry(), QRect(400 - 80, 10, 70, 20));
}

TEST_F(ChatUserCellTest, PeersOfEveryKind)
{
    ChatUserCell cell(QRect(0, 0, 250, 60));
    cell.setCellTag(4);

    // Offline person: dimmed, no presence mark; a watch: opaque with the watch mark.
    AppUserPtr offline = person(QStringLiteral("P-off"), QStringLiteral("离线的人"));
    cell.showUserData(item(offline, 0, QStringLiteral("x")));
    EXPECT_DOUBLE_EQ(cell.headAlpha(), 0.4);
    // The avatar draws itself dimmed: no offscreen effect on every paint of the row.
    EXPECT_DOUBLE_EQ(cell.headView->alphaValue(), 0.4);
    EXPECT_FALSE(cell.headView->graphicsEffect());
    EXPECT_FALSE(cell.statusImg->isVisibleTo(&cell));
    EXPECT_EQ(cell.headView->tag(), 4);
    AppUserPtr watch = person(QStringLiteral("P-w"), QStringLiteral("手表"));
    // Both persons come from the same helper, so the user type is what makes this one opaque and
    // marked.
    watch->userType = 1;
    cell.showUserData(item(watch, 0, QStringLiteral("x")));
    EXPECT_DOUBLE_EQ(cell.headAlpha(), 1.0);
    EXPECT_DOUBLE_EQ(cell.headView->alphaValue(), 1.0);
    EXPECT_TRUE(cell.statusImg->isVisibleTo(&cell));
    EXPECT_EQ(cell.statusImageName(), QStringLiteral("[手表]"));
    EXPECT_EQ(cell.statusImg->geometry(), QRect(41, 60 - 7 - 12, 12, 12));
    EXPECT_FALSE(cell.statusImg->image().isNull());

    // A muted group with a stored record, mentioned: its name, the muted mark, the mention.
    auto group = std::make_shared<AppGroup>();
    group->Jid = QStringLiteral("1234@conference.q");
    group->gName = QStringLiteral("项目组");
    group->isMsgNoticed = false;
    ASSERT_TRUE(store().insertGroup(group));
    ASSERT_TRUE(store().insertUserInfo(person(QStringLiteral("P-bob"), QStringLiteral("鲍勃"))));
    // The peer is given without a name, so the name and the muted mark checked below have to come
    // from the stored group.
    NBSessionItemPtr g = item(peerOfKind(group->Jid, QString(), 1), 2, QStringLiteral("大家好"));
    AppMessagePtr mention =
        textMsg(group->Jid, QStringLiteral("me@q"), 4, 1, 5, QStringLiteral("@我"));
    // The mention names its sender by person id, and the name in the line comes from the user
    // stored above under that id.
    mention->subUser = QStringLiteral("P-bob");
    // The mention is message 4 and the last message is 5, so the line has to show the mention mark
    // together with the newer text.
    g->atMsgId = 4;
    g->setAtMessage(mention);
    cell.showUserData(g);
    EXPECT_EQ(cell.nameLabel->text(), QStringLiteral("项目组"));
    EXPECT_TRUE(cell.noticeImg->isVisibleTo(&cell));
    EXPECT_EQ(cell.headView->tag(), 1234);
    EXPECT_TRUE(cell.msgLabel->text().contains(QStringLiteral("[鲍勃@了你]")))
        << cell.msgLabel->text().toStdString();
    EXPECT_TRUE(cell.msgLabel->text().contains(QStringLiteral("大家好")))
        << cell.msgLabel->text().toStdString();
    // Muting does not hide the count: the two unread messages still show.
    EXPECT_EQ(cell.bageNum->text(), QStringLiteral("2"));

    // The reused row then shows a person: no muted mark is left.
    cell.showUserData(item(offline, 0, QStringLiteral("x")));
    EXPECT_FALSE(cell.noticeImg->isVisibleTo(&cell));

    // A group that is not stored.
    cell.showUserData(
        item(peerOfKind(QStringLiteral("77@conference.q"), QString(), 1), 0, QStringLiteral("x")));
    EXPECT_EQ(cell.nameLabel->text(), QStringLiteral("讨论组"));
    EXPECT_FALSE(cell.noticeImg->isVisibleTo(&cell));

    // The notice and service centres never offer the close button, even under the pointer.
    const struct
    {
        int kind;
        qint64 tag;
        bool closable;
    } centres[] = {{2, 20000, false}, {3, 20001, false}, {4, 20002, true}, {5, 4, true}};
    for (const auto& c : centres) {
        SCOPED_TRACE(c.kind);
        cell.showUserData(item(
            peerOfKind(QStringLiteral("k%1@service.q").arg(c.kind), QStringLiteral("某"), c.kind),
            0, QStringLiteral("x")));
        // Called directly in place of a real pointer. The button is checked in the hovered state,
        // the one in which kinds 4 and 5 show it.
        cell.mouseEntered();
        EXPECT_EQ(cell.closeBtn->isVisibleTo(&cell), c.closable);
        EXPECT_EQ(cell.headView->tag(), c.tag);
        EXPECT_FALSE(cell.statusImg->isVisibleTo(&cell));
        EXPECT_DOUBLE_EQ(cell.headAlpha(), 1.0);
        EXPECT_FALSE(cell.headView->image().isNull());
    }
    // The last centre, kind 5, left the button showing, so leaving has something to undo. The
    // check is on the alpha value, not on visibility.
    cell.mouseExited();
    EXPECT_DOUBLE_EQ(cell.closeBtn->alphaValue(), 0.0);
}

} // namespace
