// ctest-label: ui
#include "Base/Model/AppUser.h"
#include "Base/Model/NBMeetingRecordMsg.h"
#include "Base/Model/NBWorkCircleMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"
#include "Message/Main/View/cell/MsgCell/BubbleImageView.h"
#include "Message/Main/View/cell/MsgCell/BubbleSize.h"
#include "Message/Main/View/cell/MsgCell/ChatCellKinds.h"
#include "Message/Main/View/cell/MsgCell/MsgMeetingRecordCell.h"
#include "Message/Main/View/cell/MsgCell/MsgRecordNoticeCells.h"
#include "Message/Main/View/cell/MsgCell/MsgWorkCircleCell.h"
#include "Platform/Widgets/TableView.h"

#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

namespace {

// Checks the rows for work circle, meeting, e-mail and phone records, whose texts are fixed
// captions rather than the record's content. The fixture installs a test user and a saver that
// counts how often a bubble size is handed over for keeping; received() builds messages from
// another account. Cells come from ChatCellKinds and are cast to their concrete class to reach the
// labels. The tests cover captions and layout, the measuring and keeping of sizes, and the
// identifier of a cell made with a table.
const QString kMe = QStringLiteral("13900000001");

class RecordNoticeCellsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto me = std::make_shared<AppUser>();
        me->account = kMe;
        me->Jid = kMe + QStringLiteral("@q");
        AppCenter::sharedInstance().setAppUser(me);
        // The function holds a pointer to this fixture, so TearDown has to remove it before the
        // object is gone.
        BubbleSize::setSaver([this](const AppMessagePtr&) { ++m_saves; });
    }
    void TearDown() override
    {
        BubbleSize::setSaver(nullptr);
        AppCenter::sharedInstance().setAppUser(nullptr);
    }
    static AppMessagePtr received(int type, const QString& msgType = QStringLiteral("chat"))
    {
        AppMessagePtr message = AppMessage::appMsgWithType(type);
        message->msgType = msgType;
        message->fromUser = QStringLiteral("13900000002@q");
        message->subUser = QStringLiteral("13900000002");
        message->toUser = kMe + QStringLiteral("@q");
        message->msgId = 77;
        return message;
    }
    // gtest builds a new fixture for each test, so the count starts at 0 again.
    int m_saves = 0;
};

// Whatever the record holds, the frames show their fixed texts and empty values.
TEST_F(RecordNoticeCellsTest, FixedTextsWhateverTheRecordHolds)
{
    auto circle = std::static_pointer_cast<NBWorkCircleMsg>(received(AppMessage::WorkCircle));
    // Filled in only to show that it does not reach the row: contentTitle() must stay empty below.
    circle->contentStr = QStringLiteral("不显示的正文");
    std::unique_ptr<ChatBaseCell> cell(
        ChatCellKinds::cellForRow(nullptr, circle, 700, 1, nullptr, nullptr));
    auto* work = qobject_cast<MsgWorkCircleCell*>(cell.get());
    ASSERT_TRUE(work);
    EXPECT_EQ(work->workCircleTitle()->text(), QStringLiteral("工作圈"));
    EXPECT_EQ(work->readLabel()->text(), QStringLiteral("查看详情"));
    EXPECT_TRUE(work->contentTitle()->text().isEmpty());
    EXPECT_EQ(work->workCircleMsg(), circle);
    // The rows under the rule lie inside the bubble.
    work->resize(700, ChatCellKinds::rowHeight(circle));
    QApplication::processEvents();
    const QRect bubble = work->bubbleBg()->geometry();
    // The two rectangles are compared without mapping, which is valid only while bubble and label
    // have the same parent.
    EXPECT_TRUE(bubble.contains(work->readLabel()->geometry())) << bubble.height();
    // The caption in grey, "查看详情" in the link colour.
    const QImage picture = work->grab().toImage();
    bool linkColoured = false;
    // The label's geometry is relative to msgView(), so it is moved by that view's position to
    // match the grabbed picture of the whole cell.
    const QRect read = work->readLabel()->geometry().translated(work->msgView()->pos());
    // One matching pixel is enough and ends the search, as smoothed glyph edges differ in shade.
    // Blue must lie between 191 and 249 with red below 120. White fails with blue at 255, and a
    // grey cannot pass because its red equals its blue.
    for (int y = read.top(); y <= read.bottom() && !linkColoured; ++y)
        for (int x = read.left(); x <= read.right() && !linkColoured; ++x)
            linkColoured = qAbs(QColor(picture.pixel(x, y)).blue() - 220) < 30 &&
                           QColor(picture.pixel(x, y)).red() < 120;
    EXPECT_TRUE(linkColoured) << work->readLabel()->palette().color(QPalette::WindowText).name().toStdString();
    // The read button has nowhere to be clicked, and a click does nothing.
    EXPECT_TRUE(work->readButton()->geometry().isEmpty());
    // click() works without a visible area, so it still reaches whatever is connected; the test
    // only needs to get past it.
    work->readButton()->click();

    auto meeting =
        std::static_pointer_cast<NBMeetingRecordMsg>(received(AppMessage::MeetingRecord));
    meeting->meetingTitle = QStringLiteral("不显示");
    std::unique_ptr<ChatBaseCell> second(
        ChatCellKinds::cellForRow(nullptr, meeting, 700, 2, nullptr, nullptr));
    auto* record = qobject_cast<MsgMeetingRecordCell*>(second.get());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->videoLabel()->text(), QStringLiteral("视频会议"));
    EXPECT_EQ(record->themeTitleLabel()->text(), QStringLiteral("主题"));
    EXPECT_EQ(record->timeTitleLabel()->text(), QStringLiteral("时长"));
    EXPECT_EQ(record->memberTitleLabel()->text(), QStringLiteral("人员"));
    for (AppLabel* value :
         {record->themeContentLabel(), record->timeContentLabel(), record->memberContentLabel()})
        EXPECT_TRUE(value->text().isEmpty());
    EXPECT_EQ(MsgMeetingRecordCell::getMeetingColor(), QColor(0, 177, 248));

    // Both kinds share one cell class and differ only in the caption, so the text is what tells
    // them apart.
    for (int type : {int(AppMessage::Email), int(AppMessage::PhoneRecord)}) {
        const AppMessagePtr message = received(type);
        std::unique_ptr<ChatBaseCell> caption(
            ChatCellKinds::cellForRow(nullptr, message, 700, 3, nullptr, nullptr));
        auto* line = qobject_cast<MsgRecordCaptionCell*>(caption.get());
        ASSERT_TRUE(line) << type;
        EXPECT_EQ(line->captionLabel()->text(), type == AppMessage::Email
                                                    ? QStringLiteral("[邮件]")
                                                    : QStringLiteral("[通话记录]"));
    }
}

// A work circle is measured once and keeps its size; a meeting record is never stored.
TEST_F(RecordNoticeCellsTest, SizesAndTheirKeeping)
{
    const AppMessagePtr circle = received(AppMessage::WorkCircle);
    const QSizeF first = MsgWorkCircleCell::sizeWithContentText(circle);
    EXPECT_EQ(first, QSizeF(260, ChatBaseCell::getNameHeightMsg(circle) + 135));
    // The first measurement calls the saver once and writes the size into the message as text.
    EXPECT_EQ(m_saves, 1);
    EXPECT_EQ(circle->bubbleBgSize, BubbleSize::toText(first));
    // A group message from a member gets the nickname line, but the kept size stays.
    circle->msgType = QStringLiteral("groupchat");
    // Measured afresh, the height could change with the nickname line. Getting the old size back
    // with the save count still at 1 shows that the stored text is used.
    EXPECT_EQ(MsgWorkCircleCell::sizeWithContentText(circle), first);
    EXPECT_EQ(m_saves, 1);

    const AppMessagePtr meeting = received(AppMessage::MeetingRecord);
    EXPECT_EQ(MsgMeetingRecordCell::sizeWithContentText(meeting), QSizeF(100, 270));
    // Asked twice on purpose: the result is the same, yet nothing is written to the message and
    // the save count does not move.
    EXPECT_EQ(MsgMeetingRecordCell::sizeWithContentText(meeting), QSizeF(100, 270));
    EXPECT_TRUE(meeting->bubbleBgSize.isEmpty());
    EXPECT_EQ(m_saves, 1);
    // The row is exactly as high as the bubble's 270, with nothing added around it.
    EXPECT_EQ(ChatCellKinds::rowHeight(meeting), 270);
}

// Reused from a table, each frame comes back for its own kind and side.
TEST_F(RecordNoticeCellsTest, ReusedByKindAndSide)
{
    TableView table;
    const AppMessagePtr first = received(AppMessage::WorkCircle);
    const QString identifier = ChatCellKinds::reuseIdentifier(first);
    EXPECT_EQ(identifier, QStringLiteral("0_WorkCircleCellID"));
    ChatBaseCell* cell = ChatCellKinds::cellForRow(&table, first, 600, 1, nullptr, &table);
    ASSERT_TRUE(cell);
    // Agrees with the "0_" prefix of the identifier: the message was received, not sent by the
    // user.
    EXPECT_FALSE(cell->bMe());
    EXPECT_EQ(TableView::identifier(cell), identifier);
    // The cell goes before the table does. A Qt child removes itself from its parent when
    // destroyed, so the table will not delete it a second time.
    delete cell;
}

} // namespace
