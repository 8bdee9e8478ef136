// ctest-label: ui
#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/NBRichTextMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/TextMeasure.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/ViewEvents.h"
#include "Message/Main/View/cell/MsgCell/BubbleImageView.h"
#include "Message/Main/View/cell/MsgCell/BubbleSize.h"
#include "Message/Main/View/cell/MsgCell/ChatArticleCell.h"
#include "Message/Main/View/cell/MsgCell/ChatCellKinds.h"
#include "Message/Main/View/cell/MsgCell/GroupCardWindows.h"
#include "Message/Main/View/cell/MsgCell/MsgGroupCardCell.h"
#include "Message/helper/View/HelperCell/HelperInformationCell.h"
#include "support/TestSupport.h"
#include "support/UrlOpenRecorder.h"

#include <QtCore/QDir>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

namespace {

// Builds article, group card and helper item messages, has ChatCellKinds measure them and make
// their cells, then checks the cells' views and what their buttons set off. The fixture signs in a
// test user and collects each message handed to the bubble size saver. Messages come from rich(),
// and shown() turns them into visible cells. Clicks end in recorders passed as delegate,
// registered as the card window or installed as URL handler, so the tests can compare what would
// have been opened or forwarded. Shared settings made in SetUp or in a test are undone in
// TearDown.
const QString kMe = QStringLiteral("13900000001");
const QString kMeJid = QStringLiteral("13900000001@q");
const QString kPeerJid = QStringLiteral("13900000002@q");

// Keeps the tag of the button it is handed. The tests compare that tag with the row given to
// shown(), which proves the row reached the button.
struct ForwardRecorder : MsgCellDelegate
{
    QList<int> tags;
    void messageForwardingDown(AppButton* button) override { tags << button->tag(); }
};

// Stands in for the real card window: the group is kept instead of displayed, so a test can count
// the calls and look at the fields the cell filled in.
struct CardWindows : GroupCardWindows
{
    QList<AppGroupPtr> shown;
    void showGroupCard(const AppGroupPtr& group) override { shown << group; }
};

class ArticleCardCellsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto me = std::make_shared<AppUser>();
        me->account = kMe;
        me->Jid = kMeJid;
        AppCenter::sharedInstance().setAppUser(me);
        AppCenter::sharedInstance().setAccountSavePath(TestSupport::freshDir(QStringLiteral("a")));
        // The lambda holds this, so it must not stay registered longer than the fixture lives;
        // TearDown replaces it with null.
        BubbleSize::setSaver([this](const AppMessagePtr& m) { saved << m; });
    }
    void TearDown() override
    {
        // A test registers a CardWindows that is local to its body. That object is gone by the
        // time TearDown runs, so the pointer is dropped here, also after an ASSERT has ended the
        // test early.
        GroupCardWindows::setShared(nullptr);
        BubbleSize::setSaver(nullptr);
        AppCenter::sharedInstance().setAccountSavePath(QString());
        AppCenter::sharedInstance().setAppUser(nullptr);
    }

    // Makes a sent message from either side. For a received group chat message fromUser is the
    // room and the member's number stands in subUser; in a single chat fromUser is the peer
    // himself. The user's own messages carry his address in fromUser for both kinds.
    static std::shared_ptr<NBRichTextMsg> rich(bool own, const QString& roomJid = QString(),
                                               const QString& msgType = QStringLiteral("chat"))
    {
        auto m = std::static_pointer_cast<NBRichTextMsg>(
            AppMessage::appMsgWithType(AppMessage::RichText));
        m->msgType = msgType;
        m->fromUser =
            own ? kMeJid
                : (msgType == QLatin1String("groupchat") ? QStringLiteral("G1@conference.q")
                                                         : kPeerJid);
        m->subUser = own ? kMe : QStringLiteral("13900000002");
        m->toUser = own ? kPeerJid : kMeJid;
        m->sndState = AppMessage::Sent;
        // The counter is raised here and read again for the date, so id and time move together:
        // the first message gets id 7001 and second 1700000060, the next one 7002 and a minute
        // later.
        m->msgId = 7000 + (++s_counter);
        m->msgDate = QDateTime::fromSecsSinceEpoch(1700000000 + s_counter * 60);
        m->roomJid = roomJid;
        return m;
    }

    // Cell has to be the class ChatCellKinds picks for this message, because the static_cast does
    // not check it. The caller owns the returned cell, and the delegate should be declared before
    // it so that it outlives it.
    template <class Cell>
    static std::unique_ptr<Cell> shown(const AppMessagePtr& message, MsgCellDelegate* delegate,
                                       long long row = 4)
    {
        // Measured before the cell is made; the reuse test keeps the same order before it calls
        // configWithModel.
        const int height = ChatCellKinds::rowHeight(message);
        auto* cell = static_cast<Cell*>(
            ChatCellKinds::cellForRow(nullptr, message, 700, row, delegate, nullptr));
        cell->resize(700, height);
        cell->show();
        // Lets the pending show and layout events run, so that positions and visibility can be
        // read right after the return.
        QApplication::processEvents();
        return std::unique_ptr<Cell>(cell);
    }

    // Filled by the saver from SetUp. Its size tells whether another measurement has been stored.
    QList<AppMessagePtr> saved;
    static inline int s_counter = 0;
};

// Each link is tried on an article cell and on a helper cell. Surrounding blanks are cut off
// before opening, while a web address without a host, a mail address that is not one and a link
// without a scheme lead nowhere.
TEST_F(ArticleCardCellsTest, ArticleLinksOpenOnlyAsWebOrMailAddressesAndOnlyOnAClick)
{
    const struct
    {
        const char* link;
        const char* opened; // empty: nothing reaches the desktop
    } cases[] = {
        {"https://news.example.com/a?id=1", "https://news.example.com/a?id=1"},
        {"http://news.example.com/b", "http://news.example.com/b"},
        {"  http://news.example.com/c  ", "http://news.example.com/c"},
        {"mailto:sales@example.com", "mailto:sales@example.com"},
        {"file:///etc/passwd", ""},
        {"smb://server/share", ""},
        {"javascript:alert(1)", ""},
        {"tessel://open?x", ""},
        {"ftp://files.example.com/a", ""},
        {"news.example.com/no-scheme", ""},
        {"http:///no-host", ""},
        {"mailto:not an address", ""},
        {"", ""},
    };
    ForwardRecorder delegate;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        // The list names the refused schemes too, so that such a link would turn up in opened if a
        // cell let it through. A new recorder for each case starts with an empty list.
        UrlOpenRecorder desktop{{QStringLiteral("http"), QStringLiteral("https"),
                                 QStringLiteral("mailto"), QStringLiteral("file"),
                                 QStringLiteral("ftp"), QStringLiteral("smb"),
                                 QStringLiteral("javascript"), QStringLiteral("tessel")}};
        auto message = rich(false);
        message->urlStr = QString::fromUtf8(c.link);
        auto cell = shown<ChatArticleCell>(message, &delegate);
        // The little helper's items follow the same rule.
        auto item = rich(false);
        // This sender sets the item apart from the article above and makes ChatCellKinds pick the
        // helper cell that shown() casts to.
        item->fromUser = QStringLiteral("sec.q");
        item->urlStr = message->urlStr;
        auto helperCell = shown<HelperInformationCell>(item, &delegate);
        EXPECT_TRUE(desktop.opened.isEmpty()); // showing opens nothing
        ViewEvents::click(cell->readButton());
        ViewEvents::click(helperCell->readButton());
        if (QString::fromUtf8(c.opened).isEmpty()) {
            EXPECT_TRUE(desktop.opened.isEmpty());
        } else {
            // One entry from each of the two buttons. The ASSERT also keeps first() and last()
            // from being called on an empty list.
            ASSERT_EQ(desktop.opened.size(), 2);
            EXPECT_EQ(desktop.opened.first(), QUrl(QString::fromUtf8(c.opened)));
            EXPECT_EQ(desktop.opened.last(), QUrl(QString::fromUtf8(c.opened)));
        }
    }
    // Reading is not forwarding: none of the clicks above may have reached the forward callback.
    EXPECT_TRUE(delegate.tags.isEmpty());
}

// Plays a list that reuses a cell: one cell is configured with a full article and then with a
// nearly empty one. A view that configWithModel failed to reset would still show the first
// article's text or picture address.
TEST_F(ArticleCardCellsTest, ForwardPassesTheRowAndAReusedArticleKeepsNothingOfTheLastOne)
{
    ForwardRecorder delegate;
    auto first = rich(false);
    first->titleStr = QStringLiteral("第一篇");
    first->detailStr = QStringLiteral("摘要");
    first->sourceString = QStringLiteral("来源甲");
    first->sourceImgUrlStr = QStringLiteral("http://127.0.0.1:1/s.png");
    auto cell = shown<ChatArticleCell>(first, &delegate, 9);
    ViewEvents::click(cell->forwardingButton());
    EXPECT_EQ(delegate.tags, QList<int>{9});
    EXPECT_EQ(cell->bubbleWidth(), 280);
    // The measured bubble is kept in the message as text. The sizing check at the end of this test
    // depends on it.
    EXPECT_EQ(first->bubbleBgSize, QStringLiteral("{280, 147}"));

    auto second = rich(false);
    // The literal text "(null)" counts as no source, so the label has to end up empty and not show
    // the word.
    second->sourceString = QStringLiteral("(null)");
    ChatCellKinds::rowHeight(second);
    cell->configWithModel(second);
    EXPECT_TRUE(cell->titleLabel()->text().isEmpty());
    EXPECT_TRUE(cell->tipLabel()->text().isEmpty());
    EXPECT_TRUE(cell->sourceLabel()->text().isEmpty());
    EXPECT_TRUE(cell->sourceImage()->ImageUrl().isEmpty());

    // The picture sits 15 in on others' articles, 20 on the user's own.
    EXPECT_EQ(cell->articelImage()->x() - cell->bubbleBg()->x(), 15);
    // Both distances are taken from the bubble's left edge, so they do not depend on which side of
    // the row the bubble stands.
    auto own = shown<ChatArticleCell>(rich(true), &delegate);
    EXPECT_EQ(own->articelImage()->x() - own->bubbleBg()->x(), 20);

    // Measured once: a second sizing reads the stored size.
    const qsizetype measured = saved.size();
    // Just the row height is cleared; "{280, 147}" stays in bubbleBgSize. The row therefore comes
    // out at 147 again and the saver is not called, which the unchanged count shows.
    first->cellHeight = 0;
    EXPECT_EQ(ChatCellKinds::rowHeight(first), 147);
    EXPECT_EQ(saved.size(), measured);
    auto group = rich(false, QString(), QStringLiteral("groupchat"));
    // A received group chat article takes 18 more than the 147 of the single chat one.
    EXPECT_EQ(ChatCellKinds::rowHeight(group), 165);
}

// An address is accepted when it has a name, a single @, exactly the domain conference.q and no
// resource behind it. The refused rows each break one of these conditions.
TEST_F(ArticleCardCellsTest, AGroupCardOpensTheCardWindowOnlyForAGroupOfThePlatform)
{
    CardWindows windows;
    GroupCardWindows::setShared(&windows);
    const struct
    {
        const char* roomJid;
        bool opens;
    } cases[] = {
        {"G42@conference.q", true},
        {"G42@conference.elsewhere.example", false},
        {"G42@q", false},
        {"a@b@conference.q", false},
        {"G42@conference.q/resource", false},
        {"@conference.q", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.roomJid);
        // One recorder serves all the cases, so it is emptied to make the count below belong to
        // this case alone.
        windows.shown.clear();
        auto card = rich(false, QString::fromUtf8(c.roomJid));
        card->titleStr = QStringLiteral("销售部");
        card->imageUrlStr = QStringLiteral("http://127.0.0.1:1/g.png");
        auto cell = shown<MsgGroupCardCell>(card, nullptr);
        // Refused addresses still get the group card cell. The address decides whether the button
        // works, not which cell is chosen.
        EXPECT_EQ(ChatCellKinds::reuseIdentifier(card), QStringLiteral("0_GroupCardCellID"));
        EXPECT_EQ(cell->showCardButton()->isEnabled(), c.opens);
        // The handler is called directly and not through a click, so its own check of the address
        // is tested even where the button is disabled.
        cell->showGroupCardDown(cell->showCardButton());
        ASSERT_EQ(windows.shown.size(), c.opens ? 1 : 0);
        if (c.opens) {
            EXPECT_EQ(windows.shown.first()->Jid, QString::fromUtf8(c.roomJid));
            EXPECT_EQ(windows.shown.first()->gName, QStringLiteral("销售部"));
            EXPECT_EQ(windows.shown.first()->gPortrait, card->imageUrlStr);
        }
    }
    // Without a window registered the link is not offered, and a click does nothing.
    GroupCardWindows::setShared(nullptr);
    // The address is a valid one, which leaves the missing window as the reason for hiding the
    // button.
    auto cell = shown<MsgGroupCardCell>(rich(false, QStringLiteral("G1@conference.q")), nullptr);
    EXPECT_FALSE(cell->showCardButton()->isVisibleTo(cell.get()));
    ViewEvents::click(cell->showCardButton());
    // The list was last cleared for the final row of the table, which opens nothing. If an
    // accepted address were put last, its group would still be in here.
    EXPECT_TRUE(windows.shown.isEmpty());
}

// The card's summary and source name are filled in on purpose: the cell must show the fixed
// invitation instead of the summary, and must drop the source name because its picture is missing.
TEST_F(ArticleCardCellsTest, AGroupCardShowsDefaultsForWhatItLacks)
{
    auto card = rich(true, QStringLiteral("G5@conference.q"));
    card->titleStr = QStringLiteral("研发部");
    card->detailStr = QStringLiteral("不应显示的摘要");
    card->sourceImgUrlStr = QString(); // only the name: both halves fall back
    card->sourceString = QStringLiteral("某来源");
    auto cell = shown<MsgGroupCardCell>(card, nullptr);
    EXPECT_EQ(cell->groupDetail()->text(), QStringLiteral("加入本群，更多精彩等你来！"));
    EXPECT_EQ(cell->fromName()->text(), QStringLiteral("Tessel"));
    EXPECT_TRUE(cell->groupImage()->ImageUrl().isEmpty()); // the default, nothing fetched
    EXPECT_FALSE(cell->groupImage()->image().isNull());
    // The picture is 15 in although the card is the user's own; the 20 of the user's own articles
    // does not apply to group cards.
    EXPECT_EQ(cell->groupImage()->x() - cell->bubbleBg()->x(), 15);

    const QString folder = QStringLiteral(TESSEL_BINARY_DIR) + QStringLiteral("/screenshots");
    // Saving a picture does not create folders, so the path is made first. The pictures are for
    // looking at; the test just checks that they could be written.
    QDir().mkpath(folder);
    EXPECT_TRUE(cell->grab().save(folder + QStringLiteral("/group-card-cell.png")));
    auto article = rich(false);
    article->titleStr = QStringLiteral("季度总结：销售额增长百分之二十");
    article->detailStr = QStringLiteral("本季度各部门协同推进，重点项目全部按期交付。");
    article->sourceString = QStringLiteral("公司新闻");
    auto articleCell = shown<ChatArticleCell>(article, nullptr);
    EXPECT_TRUE(articleCell->grab().save(folder + QStringLiteral("/article-cell.png")));
}

TEST_F(ArticleCardCellsTest, AHelperItemGrowsWithItsTextsAndForwardsItsRow)
{
    // The widest title that still fits one line, and one a little wider.
    QString fits;
    // Measures the text with one more character and adds it if the result stays within 285. The
    // loop ends with the longest title that fits, and one more character would already be too
    // wide; the third case adds two and so needs a second line.
    while (TextMeasure::getRowWidth(fits + QStringLiteral("字"), 14, 1e6, 25) <= 285)
        fits += QStringLiteral("字");
    const struct
    {
        const char* name;
        QString title;
        QString detail;
        // 265 holds for a title of one line and also when both texts are missing, so an empty item
        // does not shrink. The second title line adds 25 and gives 290.
        int bubbleHeight;
    } cases[] = {
        {"nothing", QString(), QString(), 265},
        {"a title of one line", fits, QStringLiteral("短摘要"), 265},
        {"a title of two lines", fits + QStringLiteral("字字"), QString(), 290},
    };
    ForwardRecorder delegate;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A room address alone leads to a group card, as in the tests above. The sender set next
        // takes precedence, which the reuse identifier below confirms.
        auto item = rich(false, QStringLiteral("G1@conference.q"));
        item->fromUser = QStringLiteral("sec.q");
        item->titleStr = c.title;
        item->detailStr = c.detail;
        auto cell = shown<HelperInformationCell>(item, &delegate, 6);
        EXPECT_EQ(ChatCellKinds::reuseIdentifier(item), QStringLiteral("0_InformationCellID"));
        EXPECT_EQ(cell->bubbleBg()->size(), QSize(305, c.bubbleHeight));
        EXPECT_EQ(cell->titleLabel()->text(), c.title);
        EXPECT_EQ(cell->tipLabel()->text(), c.detail);
        // Until the picture comes, the default one, not the loading picture.
        EXPECT_FALSE(cell->articelImage()->image().isNull());
        // right() is the last pixel inside the button, so adding 1 gives its outer edge. The
        // forward button thus reaches 10 into the read button.
        EXPECT_EQ(cell->forwardingButton()->geometry().right() + 1, cell->readButton()->x() + 10);
    }
    auto cell = shown<HelperInformationCell>(
        [] {
            // The other direction: the user sends to the helper. Here toUser names the helper, and
            // the same kind of cell is expected.
            auto m = rich(true);
            m->toUser = QStringLiteral("sec.q");
            return m;
        }(),
        &delegate, 11);
    cell->forwardingBtnDown(cell->forwardingButton());
    // The whole list is compared, so this also shows that showing the cells in the loop forwarded
    // nothing.
    EXPECT_EQ(delegate.tags, QList<int>{11});
}

} // namespace
