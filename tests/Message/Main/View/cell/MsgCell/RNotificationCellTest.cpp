// ctest-label: ui
#include "Message/Main/View/cell/MsgCell/RNotificationCell.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/NBNotifyMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/TextMeasure.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/ViewEvents.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/View/cell/MsgCell/BubbleImageView.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Checks the notice row by its geometry, its texts and its avatar clicks. HeadClicks stands in as
// the row's delegate and records the row numbers reported to it, while the fixture's notice()
// supplies the messages. The first test compares row, bubble and label sizes with a separately
// measured text height. The second puts a sender in the shared user cache, then gives one row two
// notices in turn to show that name, tag and title follow the current one.
struct HeadClicks : RNotificationCellDelegate
{
    QList<long long> rows;
    void rNotificationCellClickUserHead(long long row) override { rows << row; }
};

class RNotificationCellTest : public ::testing::Test
{
protected:
    // The cache is shared by the whole process, so a sender stored by one test would otherwise
    // still have a name in the next.
    void TearDown() override { NBCacheManager::sharedInstance().clearAllCacheData(); }

    // The sender is fixed to 300001, the id the click test later stores a user under. The message
    // id matters too: the row puts it on the avatar as its tag.
    static NBNotifyMsgPtr notice(qint64 id, const QString& title, const QString& text)
    {
        auto n =
            std::static_pointer_cast<NBNotifyMsg>(AppMessage::appMsgWithType(AppMessage::Notify));
        n->msgId = id;
        n->titleRN = title;
        n->setContent(text);
        n->subUser = QStringLiteral("300001");
        n->msgDate = QDateTime::fromSecsSinceEpoch(1700000000);
        return n;
    }
};

TEST_F(RNotificationCellTest, TheRowGrowsWithTheTextAndTheBubbleIsAlways515Wide)
{
    QString longText;
    for (int i = 0; i < 12; ++i)
        longText += QStringLiteral("请各部门于本周五前提交季度工作总结，逾期将影响考核。");
    const QString oneLine = QStringLiteral("明天上午九点全员大会");
    const struct
    {
        const char* name;
        QString text;
    } cases[] = {{"no text", QString()}, {"one line", oneLine}, {"wrapped", longText}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both widths exceed the bubble's right edge at 54 + 515 = 569, and the expected
        // rectangles are the same for both: the bubble does not stretch with the row.
        for (int width : {640, 900}) {
            RNotificationCell row(QRect(0, 0, width, 60));
            auto n = notice(1, QStringLiteral("放假通知"), c.text);
            row.setRNotice(n);
            // Rounded up because widget heights are whole pixels and rounding down could cut the
            // last line. 495 must equal the label's width, or the text would wrap differently from
            // the measurement. Empty text is expected to take no height at all.
            const int h =
                c.text.isEmpty() ? 0 : int(std::ceil(TextMeasure::getRowHeight(c.text, 12, 495)));
            EXPECT_EQ(RNotificationCell::rowHeight(n), h + 160);
            // The label starts 68 below the bubble's top at 50 and ends at 118 + h, while the
            // bubble ends at 129 + h, which leaves 11 below the text. Without text the row is 160
            // high and the bubble 79.
            EXPECT_EQ(row.contentLabel()->geometry(), QRect(69, 118, 495, h));
            EXPECT_EQ(row.bubbleBg()->geometry(), QRect(54, 50, 515, h + 79));
            EXPECT_EQ(row.titleLabel()->text(), QStringLiteral("放假通知"));
            EXPECT_EQ(row.contentLabel()->text(), c.text);
            EXPECT_EQ(row.noticeLab()->text(), QStringLiteral("通知中心"));
        }
    }
    const int oneHeight = int(std::ceil(TextMeasure::getRowHeight(oneLine, 12, 495)));
    const int longHeight = int(std::ceil(TextMeasure::getRowHeight(longText, 12, 495)));
    // Makes sure the long text really wraps to several lines; otherwise the wrapped case would
    // prove no more than the one-line case.
    EXPECT_GT(longHeight, 2 * oneHeight);
}

TEST_F(RNotificationCellTest, AnAvatarClickReportsTheRowAndAReusedRowShowsItsOwnSender)
{
    auto sender = std::make_shared<AppUser>();
    sender->profileId = QStringLiteral("300001");
    // The account repeats the profile id, so the sender matches the notice's subUser by either
    // field.
    sender->account = sender->profileId;
    sender->nickName = QStringLiteral("行政部");
    // Must come before setRNotice(), since the name is expected as soon as the notice is set.
    NBCacheManager::sharedInstance().modifyUserInfoDic({sender}, false);

    HeadClicks clicks;
    RNotificationCell row(QRect(0, 0, 700, 60));
    ViewEvents::click(row.headButton());
    EXPECT_TRUE(clicks.rows.isEmpty()); // no delegate: nothing
    // The tag is the number handed to the delegate on a click; it is independent of the message
    // id.
    row.setCellTag(3);
    row.setDelegate(&clicks);
    auto first = notice(41, QStringLiteral("停电通知"), QStringLiteral("周六停电"));
    row.setRNotice(first);
    EXPECT_EQ(row.nameLabel()->text(), QStringLiteral("行政部"));
    EXPECT_EQ(row.headImg()->tag(), 41);
    ViewEvents::click(row.headButton());
    EXPECT_EQ(clicks.rows, QList<long long>{3});

    // Reused for a notice of a sender nobody knows yet: nothing of the first stays.
    auto second = notice(42, QStringLiteral("会议通知"), QStringLiteral("下午两点"));
    second->subUser = QStringLiteral("399999");
    // A reused row needs its new tag as well as its new notice, or the click below would report 3
    // again.
    row.setCellTag(7);
    row.setRNotice(second);
    EXPECT_TRUE(row.nameLabel()->text().isEmpty());
    EXPECT_EQ(row.headImg()->tag(), 42);
    EXPECT_EQ(row.titleLabel()->text(), QStringLiteral("会议通知"));
    ViewEvents::click(row.headButton());
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(clicks.rows, (QList<long long>{3, 7}));

    row.resize(700, RNotificationCell::rowHeight(second));
    const QString folder = QStringLiteral(TESSEL_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    // Returns to the first notice, whose sender is in the cache, so the picture includes a name.
    row.setRNotice(first);
    EXPECT_TRUE(row.grab().save(folder + QStringLiteral("/notice-row.png")));
}

} // namespace
