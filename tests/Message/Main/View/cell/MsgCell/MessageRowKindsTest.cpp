// ctest-label: ui
#include "Base/Model/AppUser.h"
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Model/NBChatHintMsg.h"
#include "Base/Model/NBChatSmsMsg.h"
#include "Base/Model/NBChatVoiceMsg.h"
#include "Base/Model/NBFeedbackMsg.h"
#include "Base/Model/NBInteractionMsg.h"
#include "Base/Model/NBMessageMixMsg.h"
#include "Base/Model/NBReplFeedbackMsg.h"
#include "Base/Model/NBRichTextMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Views/MessageTextView.h"
#include "Message/Main/View/cell/MsgCell/BubbleSize.h"
#include "Message/Main/View/cell/MsgCell/ChatBaseCell.h"
#include "Message/Main/View/cell/MsgCell/ChatCellKinds.h"
#include "Platform/Widgets/TableView.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <functional>
#include <gtest/gtest.h>

namespace {

// Builds chat messages of many kinds and checks the row that ChatCellKinds gives them. The fixture
// installs a test user, make() produces a message sent by that user or by a peer, and a case's
// fill function adds the fields of its kind. The first test takes the message through identifier,
// height and cell creation, then reads the result with shownTexts(). The second feeds similar
// messages to a real TableView and saves a picture of it. The user, the account folder and the
// bubble size saver are shared state outside the fixture, so SetUp sets them before a message is
// made and TearDown clears them.
const QString kMe = QStringLiteral("13900000001");
const QString kMeJid = QStringLiteral("13900000001@q");
const QString kPeerJid = QStringLiteral("13900000002@q");

// Every text a row shows: its visible labels and text views, in child order.
QStringList shownTexts(QWidget* row)
{
    // findChildren searches the whole subtree, so texts nested inside bubbles and containers are
    // collected too, not only those of direct children.
    QStringList texts;
    for (QWidget* child : row->findChildren<QWidget*>()) {
        // isVisibleTo asks whether the child would show if the row did, so a child under a hidden
        // container is left out even when it was not hidden itself.
        if (!child->isVisibleTo(row))
            continue;
        // The casts are tried in turn and a widget adds at most one text. An empty text adds
        // nothing, which lets the list test read an empty result as a row that shows no words.
        if (auto* label = qobject_cast<QLabel*>(child); label && !label->text().isEmpty())
            texts << label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(child);
                 button && !button->text().isEmpty())
            texts << button->text();
        else if (auto* view = qobject_cast<MessageTextView*>(child);
                 view && !view->toPlainText().isEmpty())
            texts << view->toPlainText();
    }
    return texts;
}

class MessageRowKindsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto me = std::make_shared<AppUser>();
        me->account = kMe;
        me->Jid = kMeJid;
        // Messages tell their side by comparing with this user's identifiers, so account and Jid
        // must match what make() writes into subUser and fromUser.
        AppCenter::sharedInstance().setAppUser(me);
        m_account = TestSupport::freshDir(QStringLiteral("account"));
        AppCenter::sharedInstance().setAccountSavePath(m_account);
        // Measuring a bubble can hand the message to the saver to keep its size. An empty function
        // takes that call, so measuring here stores nothing.
        BubbleSize::setSaver([](const AppMessagePtr&) {});
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order, so a later test in the same process does not inherit this
        // saver, folder or user.
        BubbleSize::setSaver(nullptr);
        AppCenter::sharedInstance().setAccountSavePath(QString());
        AppCenter::sharedInstance().setAppUser(nullptr);
    }

    // Type 0 gives a plain AppMessage, which stands for a record of no known kind; positive types
    // go through the factory and come back as the matching subclass. The side is expressed through
    // the addresses alone: own swaps fromUser and toUser and picks the matching subUser.
    static AppMessagePtr make(int type, bool own)
    {
        AppMessagePtr message =
            type > 0 ? AppMessage::appMsgWithType(type) : std::make_shared<AppMessage>();
        message->msgType = QStringLiteral("chat");
        message->fromUser = own ? kMeJid : kPeerJid;
        message->subUser = own ? kMe : QStringLiteral("13900000002");
        message->toUser = own ? kPeerJid : kMeJid;
        message->sndState = AppMessage::Sent;
        // The counter is raised here and read again on the next line, so this order matters. The
        // first message gets id 5001 and a time of 1700000060, the second 5002 and 1700000120: ids
        // stay distinct and dates lie a minute apart.
        message->msgId = 5000 + (++s_counter);
        message->msgDate = QDateTime::fromSecsSinceEpoch(1700000000 + s_counter * 60);
        return message;
    }

    QString m_account;
    // Static, because make() is static and because gtest builds a new fixture object for each
    // test; the numbering goes on from one test to the next within a run.
    static inline int s_counter = 0;
};

// Each kind the platform delivers, against the row the message list gives it.
TEST_F(MessageRowKindsTest, EveryKindHasAVisibleRow)
{
    const struct
    {
        const char* name;
        int type;
        // Picks the sender, and with it the prefix of the expected identifier: "1_" for the user's
        // own rows, "0_" for received ones.
        bool own;
        // Runs after make() and may overwrite its addresses, as the cases for the little helper
        // do. It casts without a check, so the type of a case must be the one whose subclass its
        // function expects. A nullptr leaves the message as make() built it.
        std::function<void(const AppMessagePtr&)> fill;
        const char* identifier; // empty: the kind has a blank row of its own, without a view
        // Texts beyond those listed are allowed. An empty list still leaves the identifier, height
        // and containment checks in force.
        QStringList texts;      // each is shown somewhere in the row
    } cases[] = {
        {"text",
         AppMessage::Mix,
         false,
         [](const AppMessagePtr& m) {
             std::static_pointer_cast<NBMessageMixMsg>(m)->appendText(QStringLiteral("你好"));
         },
         "0_MixCellID",
         {QStringLiteral("你好")}},
        {"own voice",
         AppMessage::Voice,
         true,
         [](const AppMessagePtr& m) {
             auto v = std::static_pointer_cast<NBChatVoiceMsg>(m);
             // The length appears as the number followed by a double prime, so 7 is expected as 7″
             // and the 12 of the next case as 12″.
             v->voiceTime = 7;
             // The address is on the local machine, so an attempt to fetch the clip would not go
             // out to the network.
             v->voiceUrl = QStringLiteral("http://127.0.0.1:1/download?fileId=v1");
         },
         "1_VoiceCellID",
         {QStringLiteral("7″")}},
        {"voice",
         AppMessage::Voice,
         false,
         [](const AppMessagePtr& m) {
             auto v = std::static_pointer_cast<NBChatVoiceMsg>(m);
             v->voiceTime = 12;
             v->voiceUrl = QStringLiteral("http://127.0.0.1:1/download?fileId=v2");
         },
         "0_VoiceCellID",
         {QStringLiteral("12″")}},
        {"file",
         AppMessage::File,
         false,
         [](const AppMessagePtr& m) {
             auto f = std::static_pointer_cast<NBChatFileMsg>(m);
             f->fileName = QStringLiteral("报告.docx");
             f->fileSize = 2048;
         },
         "0_FileCellID",
         {QStringLiteral("报告.docx")}},
        {"sms",
         AppMessage::Sms,
         true,
         [](const AppMessagePtr& m) {
             std::static_pointer_cast<NBChatSmsMsg>(m)->contentStr = QStringLiteral("明天见");
         },
         "1_SMSCellID",
         {QStringLiteral("免费短信"), QStringLiteral("明天见")}},
        {"hint",
         AppMessage::Hint,
         false,
         [](const AppMessagePtr& m) {
             // This sentence is the whole visible content expected of a hint; no sender name or
             // other caption is asked for.
             std::static_pointer_cast<NBChatHintMsg>(m)->hintMSg =
                 QStringLiteral("对方撤回了一条消息");
         },
         "0_HintCellID",
         {QStringLiteral("对方撤回了一条消息")}},
        {"article",
         AppMessage::RichText,
         false,
         [](const AppMessagePtr& m) {
             auto r = std::static_pointer_cast<NBRichTextMsg>(m);
             r->titleStr = QStringLiteral("季度总结");
             r->detailStr = QStringLiteral("本季度销售额增长");
             r->sourceString = QStringLiteral("公司新闻");
             // The literal text "(null)" must count as having no group. If it were taken for a
             // room address, this article would come out as a group card and the identifier check
             // would fail.
             r->roomJid = QStringLiteral("(null)");
         },
         "0_ArticleCellID",
         {QStringLiteral("季度总结"), QStringLiteral("本季度销售额增长"),
          QStringLiteral("公司新闻"), QStringLiteral("查看全文"), QStringLiteral("转发")}},
        {"own article",
         AppMessage::RichText,
         true,
         [](const AppMessagePtr& m) {
             // Only the title is set. The link to the full text must appear even when detail and
             // source are empty.
             std::static_pointer_cast<NBRichTextMsg>(m)->titleStr = QStringLiteral("周报");
         },
         "1_ArticleCellID",
         {QStringLiteral("周报"), QStringLiteral("查看全文")}},
        {"group card",
         AppMessage::RichText,
         false,
         [](const AppMessagePtr& m) {
             auto r = std::static_pointer_cast<NBRichTextMsg>(m);
             r->titleStr = QStringLiteral("销售部");
             // A real room address is what turns a rich text message into a group card; without
             // one, the same type gives the article row above.
             r->roomJid = QStringLiteral("G9@conference.q");
             // The detail is filled in to show that it does not replace the invitation line, which
             // is expected in spite of it. The source is left empty, so the fixed source caption
             // is expected.
             r->detailStr = QStringLiteral("不显示");
         },
         "0_GroupCardCellID",
         {QStringLiteral("销售部"), QStringLiteral("加入本群，更多精彩等你来！"),
          QStringLiteral("Tessel")}},
        {"own group card",
         AppMessage::RichText,
         true,
         [](const AppMessagePtr& m) {
             auto r = std::static_pointer_cast<NBRichTextMsg>(m);
             r->titleStr = QStringLiteral("研发部");
             r->roomJid = QStringLiteral("G10@conference.q");
             // With a source set, its text is expected where the received card above has the fixed
             // caption.
             r->sourceString = QStringLiteral("来源");
             r->sourceImgUrlStr = QStringLiteral("http://127.0.0.1:1/icon.png");
         },
         "1_GroupCardCellID",
         {QStringLiteral("研发部"), QStringLiteral("来源")}},
        {"information of the little helper",
         AppMessage::RichText,
         false,
         [](const AppMessagePtr& m) {
             // The sender overrides the peer address from make(). A rich text message from the
             // little helper becomes an information row with its own caption for the details link,
             // not an article.
             m->fromUser = QStringLiteral("sec.q");
             std::static_pointer_cast<NBRichTextMsg>(m)->titleStr = QStringLiteral("系统通知");
         },
         "0_InformationCellID",
         {QStringLiteral("系统通知"), QStringLiteral("查看详情"), QStringLiteral("转发")}},
        {"own item to the little helper, with a group",
         AppMessage::RichText,
         true,
         [](const AppMessagePtr& m) {
             // For an own message the helper is the receiver, so toUser is what has to be changed
             // here.
             m->toUser = QStringLiteral("sec.q");
             auto r = std::static_pointer_cast<NBRichTextMsg>(m);
             r->detailStr = QStringLiteral("摘要");
             // The room address would make this a group card in another chat. The expected
             // information row shows that the helper's address takes precedence over the group.
             r->roomJid = QStringLiteral("G1@conference.q");
         },
         "1_InformationCellID",
         {QStringLiteral("摘要")}},
        {"application",
         AppMessage::Interaction,
         false,
         [](const AppMessagePtr& m) {
             m->fromUser = QStringLiteral("sec.q");
             // The status is left at its default, and the row is expected to offer both answers,
             // accept and refuse.
             std::static_pointer_cast<NBInteractionMsg>(m)->groupAppliContent =
                 QStringLiteral("张三申请加你为好友");
         },
         "0_ApplicationCellID",
         {QStringLiteral("张三申请加你为好友"), QStringLiteral("通过"), QStringLiteral("拒绝")}},
        {"answered application",
         AppMessage::Interaction,
         false,
         [](const AppMessagePtr& m) {
             m->fromUser = QStringLiteral("sec.q");
             auto r = std::static_pointer_cast<NBInteractionMsg>(m);
             // No application text is set, so the row has to show the name and the phone number
             // from their own fields.
             r->name = QStringLiteral("李四");
             r->phoneNumber = QStringLiteral("13900000000");
             // An accepted request shows its outcome as a caption in the row.
             r->statusType = NBInteractionMsg::Accepted;
         },
         "0_ApplicationCellID",
         {QStringLiteral("李四"), QStringLiteral("13900000000"), QStringLiteral("已通过")}},
        {"application from the little helper's other resource",
         AppMessage::Interaction,
         false,
         [](const AppMessagePtr& m) {
             // A resource after the slash does not change who the sender is, so "sec.q/pc" gets
             // the same row as "sec.q".
             m->fromUser = QStringLiteral("sec.q/pc");
             std::static_pointer_cast<NBInteractionMsg>(m)->groupAppliContent =
                 QStringLiteral("张三申请加你为好友");
         },
         "0_ApplicationCellID",
         {QStringLiteral("张三申请加你为好友"), QStringLiteral("通过"), QStringLiteral("拒绝")}},
        {"application from an account at the little helper's address",
         AppMessage::Interaction,
         false,
         [](const AppMessagePtr& m) {
             // Here the helper's address is only the domain behind an account name. A test for the
             // ending or for a contained "sec.q" would take it for the helper; the expected row is
             // the unsupported line, without buttons to answer it.
             m->fromUser = QStringLiteral("x@sec.q");
             std::static_pointer_cast<NBInteractionMsg>(m)->groupAppliContent =
                 QStringLiteral("张三申请加你为好友");
         },
         "0_UnsupportedCellID",
         {QStringLiteral("[暂不支持显示的消息] 张三申请加你为好友")}},
        {"application from anyone but the little helper",
         AppMessage::Interaction,
         false,
         [](const AppMessagePtr& m) {
             // fromUser stays the ordinary peer from make(). The application text is still shown,
             // but behind the unsupported prefix.
             std::static_pointer_cast<NBInteractionMsg>(m)->groupAppliContent =
                 QStringLiteral("张三申请加你为好友");
         },
         "0_UnsupportedCellID",
         {QStringLiteral("[暂不支持显示的消息] 张三申请加你为好友")}},
        {"feedback",
         AppMessage::Feedback,
         true,
         nullptr,
         "0_UnsupportedCellID",
         {QStringLiteral("[暂不支持显示的消息] [意见反馈]")}},
        {"feedback reply",
         AppMessage::ReplFeedback,
         false,
         nullptr,
         "0_UnsupportedCellID",
         {QStringLiteral("[暂不支持显示的消息] [回复您的意见]")}},
        {"a record of no known kind",
         0,
         false,
         nullptr,
         "0_UnsupportedCellID",
         {QStringLiteral("[暂不支持显示的消息]")}},
        {"work circle",
         AppMessage::WorkCircle,
         false,
         nullptr,
         "0_WorkCircleCellID",
         {QStringLiteral("工作圈"), QStringLiteral("查看详情")}},
        {"e-mail", AppMessage::Email, false, nullptr, "0_EmailCellID", {QStringLiteral("[邮件]")}},
        {"phone record",
         AppMessage::PhoneRecord,
         false,
         nullptr,
         "0_PhoneRecordCellID",
         {QStringLiteral("[通话记录]")}},
        {"meeting record",
         AppMessage::MeetingRecord,
         false,
         nullptr,
         "0_MeetingRecordCellID",
         {QStringLiteral("视频会议"), QStringLiteral("主题"), QStringLiteral("时长"),
          QStringLiteral("人员")}},
        // Notices have a page of their own; in a message list they are a line, not a gap.
        {"reliable notice", AppMessage::Notify, false, nullptr, "0_UnsupportedCellID", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both forms of the row are tried, without and with the date line, since the date can
        // change the height and the place of what lies below it.
        for (int dated : {0, 1}) {
            // A new message for each pass, because a measured size can be kept in the message
            // itself; reusing one could carry the size of the undated pass into the dated one.
            const AppMessagePtr message = make(c.type, c.own);
            // A failed ASSERT leaves the whole test, so the cases after it are not run; the EXPECT
            // checks let the loop go on.
            ASSERT_TRUE(message);
            if (c.fill)
                c.fill(message);
            message->showMsgDate = dated;
            EXPECT_EQ(ChatCellKinds::reuseIdentifier(message), QString::fromUtf8(c.identifier));
            // Taken from the message before a cell exists, as a table does it. The cell is later
            // resized to this height, so a measurement that is too small shows up in the
            // containment check.
            const int height = ChatCellKinds::rowHeight(message);
            EXPECT_GT(height, 0);
            // No table is given, so the cell is built outside a list and the test owns it. The
            // smart pointer frees it at the end of the pass, also when an ASSERT returns early.
            std::unique_ptr<ChatBaseCell> cell(
                ChatCellKinds::cellForRow(nullptr, message, 700, 3, nullptr, nullptr));
            ASSERT_TRUE(cell);
            EXPECT_EQ(TableView::identifier(cell.get()), QString::fromUtf8(c.identifier));
            cell->resize(700, height);
            cell->show();
            // Lets pending layout and paint events run before geometry and visibility are read.
            QApplication::processEvents();
            const QStringList texts = shownTexts(cell.get());
            for (const QString& text : c.texts)
                EXPECT_TRUE(texts.contains(text))
                    << text.toStdString() << " not in " << texts.join(u'|').toStdString();
            // Whatever the row shows lies inside it.
            for (QWidget* child : cell->findChildren<QWidget*>()) {
                if (child->isVisibleTo(cell.get()) && qobject_cast<QLabel*>(child) &&
                    !static_cast<QLabel*>(child)->text().isEmpty()) {
                    // A label's position is relative to its parent, so it is mapped to the cell
                    // before comparing. Touching the edge still counts as inside. Only labels with
                    // text are checked, not buttons or text views.
                    const QRect inCell(child->mapTo(cell.get(), QPoint(0, 0)), child->size());
                    EXPECT_TRUE(cell->rect().contains(inCell))
                        << static_cast<QLabel*>(child)->text().toStdString();
                }
            }
        }
    }
}

// A list of records no cell draws: every row has its line, none is 0 high.
TEST_F(MessageRowKindsTest, UnknownKindsInAListAreLines)
{
    // One object serves as data source and delegate. It is declared before the table, so the table
    // is destroyed first and does not outlive the pointers it was given.
    struct Rows : TableViewDataSource, TableViewDelegate
    {
        QList<AppMessagePtr> messages;
        int numberOfRowsInTableView(TableView*) override { return int(messages.size()); }
        double tableViewHeightOfRow(TableView*, int row) override
        {
            return ChatCellKinds::rowHeight(messages[row]);
        }
        QWidget* tableViewViewForRow(TableView* table, int row) override
        {
            // The viewport width is used rather than the table's own, which would include a frame
            // or scroll bar.
            return ChatCellKinds::cellForRow(table, messages[row], table->viewport()->width(), row,
                                             nullptr, table);
        }
        bool tableViewShouldSelectRow(TableView*, int) override { return false; }
    } rows;
    // The interaction comes from an ordinary peer, so it counts as unknown as well. The int casts
    // give the braced list a single element type, which the loop needs to compile.
    for (int type : {0, int(AppMessage::Feedback), int(AppMessage::Interaction), 0})
        rows.messages.append(make(type, type == AppMessage::Feedback));
    // Taken before the known kinds are appended: rows 0 to 3 are the unknown ones, and only they
    // are held to the fixed height below.
    const int unknownRows = int(rows.messages.size());
    // The kinds with cells of their own, for the screenshot.
    auto clip = std::static_pointer_cast<NBChatVoiceMsg>(make(AppMessage::Voice, false));
    clip->voiceTime = 9;
    clip->voiceUrl = QStringLiteral("http://127.0.0.1:1/download?fileId=s1");
    rows.messages.append(clip);
    auto ownClip = std::static_pointer_cast<NBChatVoiceMsg>(make(AppMessage::Voice, true));
    ownClip->voiceTime = 3;
    ownClip->voiceUrl = QStringLiteral("http://127.0.0.1:1/download?fileId=s2");
    rows.messages.append(ownClip);
    auto article = std::static_pointer_cast<NBRichTextMsg>(make(AppMessage::RichText, false));
    article->titleStr = QStringLiteral("季度总结");
    article->detailStr = QStringLiteral("本季度销售额增长百分之二十");
    article->sourceString = QStringLiteral("公司新闻");
    rows.messages.append(article);
    // One request waiting for an answer and one accepted, so that both forms of the application
    // row are in the picture.
    for (quint64 state :
         {quint64(NBInteractionMsg::Awaiting), quint64(NBInteractionMsg::Accepted)}) {
        auto request =
            std::static_pointer_cast<NBInteractionMsg>(make(AppMessage::Interaction, false));
        request->fromUser = QStringLiteral("sec.q");
        request->name = QStringLiteral("王五");
        request->phoneNumber = QStringLiteral("13900000003");
        request->groupAppliContent = QStringLiteral("王五请求添加您为好友");
        request->sexType = 1;
        request->statusType = state;
        rows.messages.append(request);
    }
    auto card = std::static_pointer_cast<NBRichTextMsg>(make(AppMessage::RichText, true));
    card->titleStr = QStringLiteral("销售部");
    card->roomJid = QStringLiteral("G3@conference.q");
    rows.messages.append(card);
    TableView table;
    table.setDataSource(&rows);
    table.setDelegate(&rows);
    table.resize(640, 900);
    table.show();
    // Source and delegate must be set before this, as the reload takes the number of rows, their
    // heights and their views from them.
    table.reloadData();
    QApplication::processEvents();
    for (int row = 0; row < rows.messages.size(); ++row) {
        if (row < unknownRows) {
            // An unknown kind must take exactly one line of 38, so neither a collapsed row nor a
            // full bubble passes.
            EXPECT_EQ(table.rectOfRow(row).height(), 38) << row;
        }
        QWidget* view = table.viewAtRow(row);
        ASSERT_TRUE(view) << row;
        EXPECT_FALSE(shownTexts(view).isEmpty()) << row;
    }
    const QString folder = QStringLiteral(TESSEL_BINARY_DIR) + QStringLiteral("/screenshots");
    // Saving does not create folders, so the path is made first; mkpath also succeeds when it
    // already exists.
    QDir().mkpath(folder);
    EXPECT_TRUE(table.grab().save(folder + QStringLiteral("/message-kinds.png")));
}

} // namespace
