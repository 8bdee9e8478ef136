// ctest-label: ui
#include "Base/Model/AppUser.h"
#include "Base/Model/NBFeedbackMsg.h"
#include "Base/Model/NBReplFeedbackMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/TextMeasure.h"
#include "Base/Views/AppLabel.h"
#include "Message/Main/View/cell/MsgCell/BubbleImageView.h"
#include "Message/Main/View/cell/MsgCell/BubbleSize.h"
#include "Message/Main/View/cell/MsgCell/ChatCellKinds.h"
#include "Message/helper/View/HelperCell/HelperReceiveFeedbackCell.h"
#include "Message/helper/View/HelperCell/HelperSendFeedbackCell.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtWidgets/QApplication>

#include <cmath>
#include <gtest/gtest.h>

namespace {

const QString kMe = QStringLiteral("13900000001");
const QString kMeJid = QStringLiteral("13900000001@q");
const QString kHelper = QStringLiteral("sec.q");

// Signs in a user and collects in `saved` the messages BubbleSize hands to its saver. Tests build
// a message with make(), ask ChatCellKinds for its row height, and turn it into a real widget with
// shown() to compare the two.
class HelperFeedbackCellsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto me = std::make_shared<AppUser>();
        me->account = kMe;
        me->Jid = kMeJid;
        AppCenter::sharedInstance().setAppUser(me);
        // The lambda captures the fixture, so TearDown() must replace it with nullptr; otherwise
        // the saver would keep a pointer to a destroyed object when the next test runs.
        BubbleSize::setSaver([this](const AppMessagePtr& m) { saved << m; });
    }
    void TearDown() override
    {
        BubbleSize::setSaver(nullptr);
        AppCenter::sharedInstance().setAppUser(nullptr);
    }

    // `own` picks the direction: the user's account and jid go on the sending side, or the
    // helper's id does. The cast is unchecked, so T has to be the class that appMsgWithType()
    // creates for `type`.
    template <class T> static std::shared_ptr<T> make(int type, bool own)
    {
        auto m = std::static_pointer_cast<T>(AppMessage::appMsgWithType(type));
        m->msgType = QStringLiteral("chat");
        m->fromUser = own ? kMeJid : kHelper;
        m->subUser = own ? kMe : kHelper;
        m->toUser = own ? kHelper : kMeJid;
        m->sndState = AppMessage::Sent;
        // The counter is raised here and read again on the next line, so the first message gets id
        // 9001 and a date 60 seconds after the base. Being static, it runs on across tests and no
        // id repeats.
        m->msgId = 9000 + (++s_counter);
        m->msgDate = QDateTime::fromSecsSinceEpoch(1700000000 + s_counter * 60);
        return m;
    }

    // The height is taken before the cell exists, as a list would do it. The returned pointer owns
    // the cell, and Cell must match the kind chosen for the message because the cast is unchecked.
    // Running the event loop once lets pending show and layout events finish before geometry is
    // read.
    template <class Cell> static std::unique_ptr<Cell> shown(const AppMessagePtr& message)
    {
        const int height = ChatCellKinds::rowHeight(message);
        auto* cell = static_cast<Cell*>(
            ChatCellKinds::cellForRow(nullptr, message, 700, 2, nullptr, nullptr));
        cell->resize(700, height);
        cell->show();
        QApplication::processEvents();
        return std::unique_ptr<Cell>(cell);
    }

    QList<AppMessagePtr> saved;
    static inline int s_counter = 0;
};

TEST_F(HelperFeedbackCellsTest, AFeedbackGrowsWithItsTextPastOneLine)
{
    QString fits;
    // Finds the longest run that still measures 427 or less by trying one more character before
    // adding it. Measuring instead of fixing a count keeps the case right whatever font is
    // installed.
    while (TextMeasure::getRowWidth(fits + QStringLiteral("字"), 12, 1e6, 20) <= 427)
        fits += QStringLiteral("字");
    // Two full lines plus one character cannot fit on two lines, so this text needs at least
    // three.
    const QString wraps = fits + fits + QStringLiteral("字");
    // 95 is 10 + 20 + 65, where 20 is the single text line; an empty text still takes that line.
    // The wrapped case puts the measured height in its place.
    const struct
    {
        const char* name;
        QString text;
        int height;
    } cases[] = {
        {"empty", QString(), 95},
        {"one full line", fits, 95},
        {"wrapped", wraps, int(10 + TextMeasure::getRowHeight(wraps, 12, 427) + 65)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto feedback = make<NBFeedbackMsg>(AppMessage::Feedback, true);
        feedback->feedBackContent = c.text;
        EXPECT_EQ(ChatCellKinds::reuseIdentifier(feedback), QStringLiteral("1_SendFeedbackCellID"));
        EXPECT_EQ(ChatCellKinds::rowHeight(feedback), c.height);
        auto cell = shown<HelperSendFeedbackCell>(feedback);
        EXPECT_TRUE(cell->bMe());
        EXPECT_EQ(cell->bubbleBg()->width(), 467);
        EXPECT_EQ(cell->feedbackMessageLabel()->text(), c.text);
        EXPECT_EQ(cell->feedbackMessageLabel()->height(),
                  int(std::ceil(c.text.isEmpty() || c.text == fits
                                    ? 20
                                    : TextMeasure::getRowHeight(c.text, 12, 427))));
        // Measured once.
        const qsizetype measured = saved.size();
        // With cellHeight back at 0, a second rowHeight() call must still hand nothing to the
        // saver. The count is compared with its earlier value because `saved` keeps growing over
        // the cases.
        feedback->cellHeight = 0;
        ChatCellKinds::rowHeight(feedback);
        EXPECT_EQ(saved.size(), measured);
    }
}

TEST_F(HelperFeedbackCellsTest, AReplyShowsItsTextAboveTheFeedbackItAnswers)
{
    auto reply = make<NBReplFeedbackMsg>(AppMessage::ReplFeedback, false);
    reply->feedBackContent = QStringLiteral("意见反馈: 希望增加夜间模式");
    reply->responseContent = QStringLiteral("感谢建议，已列入下个版本的计划。");
    EXPECT_EQ(ChatCellKinds::reuseIdentifier(reply), QStringLiteral("0_ReceiveFeedbackCellID"));
    EXPECT_EQ(ChatCellKinds::rowHeight(reply), 10 + 20 + 20 + 70);
    auto cell = shown<HelperReceiveFeedbackCell>(reply);
    EXPECT_FALSE(cell->bMe());
    EXPECT_EQ(cell->feedBackLabel()->text(), QStringLiteral("回复您的意见"));
    EXPECT_EQ(cell->replyFeedBackText()->text(), reply->responseContent);
    EXPECT_EQ(cell->feedBackText()->text(), reply->feedBackContent);
    EXPECT_LT(cell->replyFeedBackText()->y(), cell->feedBackText()->y());
    // QRect::bottom() is the last row inside the rectangle, so equal values still mean that the
    // text ends within the bubble.
    EXPECT_LE(cell->feedBackText()->geometry().bottom(), cell->bubbleBg()->geometry().bottom());

    // An empty reply still takes its line.
    auto empty = make<NBReplFeedbackMsg>(AppMessage::ReplFeedback, false);
    EXPECT_EQ(ChatCellKinds::rowHeight(empty), 10 + 20 + 20 + 70);

    const QString folder = QStringLiteral(TESSEL_BINARY_DIR) + QStringLiteral("/screenshots");
    // QPixmap::save() does not create missing folders, so the path is made first.
    QDir().mkpath(folder);
    EXPECT_TRUE(cell->grab().save(folder + QStringLiteral("/feedback-reply-cell.png")));
    auto feedback = make<NBFeedbackMsg>(AppMessage::Feedback, true);
    feedback->feedBackContent = QStringLiteral("希望增加夜间模式");
    // The temporary cell lives until the end of the full expression, so it still exists while it
    // is grabbed and saved.
    EXPECT_TRUE(shown<HelperSendFeedbackCell>(feedback)->grab().save(
        folder + QStringLiteral("/feedback-cell.png")));
}

} // namespace
