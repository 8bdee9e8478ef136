/*
 * Decides which cell draws a message and supplies its pool identifier, its row height and the
 * configured cell. All three answers start from kindOf, so they agree as long as the message does
 * not change in between. rowHeight also stores the content height on the message, and cellForRow
 * makes sure it is there before a cell that needs it is configured. Messages without a cell of
 * their own fall to the unsupported line.
 */
#include "ChatCellKinds.h"

#include "ChatArticleCell.h"
#include "ChatFileCell.h"
#include "ChatHintCell.h"
#include "ChatMixCell.h"
#include "ChatSMSCellMAS.h"
#include "ChatUnsupportedCell.h"
#include "ChatVoiceCell.h"
#include "MsgGroupCardCell.h"
#include "MsgMeetingRecordCell.h"
#include "MsgRecordNoticeCells.h"
#include "MsgWorkCircleCell.h"

#include "Base/Model/NBChatFileMsg.h"
#include "Base/Model/NBChatHintMsg.h"
#include "Base/Model/NBChatSmsMsg.h"
#include "Base/Model/NBChatVoiceMsg.h"
#include "Base/Model/NBEmailMsg.h"
#include "Base/Model/NBFeedbackMsg.h"
#include "Base/Model/NBInteractionMsg.h"
#include "Base/Model/NBMeetingRecordMsg.h"
#include "Base/Model/NBMessageMixMsg.h"
#include "Base/Model/NBNotifyMsg.h"
#include "Base/Model/NBPhoneRecordMsg.h"
#include "Base/Model/NBReplFeedbackMsg.h"
#include "Base/Model/NBRichTextMsg.h"
#include "Base/Model/NBWorkCircleMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/LittleHelperAddress.h"
#include "Message/helper/View/HelperCell/HelperApplicationCell.h"
#include "Message/helper/View/HelperCell/HelperInformationCell.h"
#include "Message/helper/View/HelperCell/HelperReceiveFeedbackCell.h"
#include "Message/helper/View/HelperCell/HelperSendFeedbackCell.h"
#include "Platform/Log.h"

#include <typeinfo>

namespace {

// A new value needs a case in reuseIdentifier, rowHeight and cellForRow as well as a test in
// kindOf. None of the three switches has a default branch.
enum class Kind {
    None,
    WorkCircle,
    Email,
    PhoneRecord,
    MeetingRecord,
    Mix,
    Voice,
    File,
    Sms,
    Hint,
    Information,
    Article,
    GroupCard,
    Feedback,
    FeedbackReply,
    Application
};

bool isHelperRecord(const AppMessage& message)
{
    // Either direction counts, so what the user sends to the helper is treated like what the
    // helper sends.
    return LittleHelperAddress::isHelper(message.fromUser) ||
           LittleHelperAddress::isHelper(message.toUser);
}

// By the exact class: a subclass of a kind matches none.
Kind kindOf(const AppMessage& message)
{
    // The message is passed by reference, so typeid gives its dynamic class and not AppMessage.
    const std::type_info& type = typeid(message);
    if (type == typeid(NBMessageMixMsg))
        return Kind::Mix;
    if (type == typeid(NBChatVoiceMsg))
        return Kind::Voice;
    if (type == typeid(NBChatFileMsg))
        return Kind::File;
    if (type == typeid(NBChatSmsMsg))
        return Kind::Sms;
    if (type == typeid(NBChatHintMsg))
        return Kind::Hint;
    // Feedback and its replies pass only between the user and the little helper; from anyone
    // else they are only named.
    if (type == typeid(NBFeedbackMsg))
        return isHelperRecord(message) ? Kind::Feedback : Kind::None;
    if (type == typeid(NBReplFeedbackMsg))
        return isHelperRecord(message) ? Kind::FeedbackReply : Kind::None;
    // A request acts on the server when answered: only the little helper's own are offered.
    if (type == typeid(NBInteractionMsg))
        return LittleHelperAddress::isHelper(message.fromUser) ? Kind::Application : Kind::None;
    if (type == typeid(NBRichTextMsg)) {
        // The little helper's items come before the group JID is looked at.
        if (isHelperRecord(message))
            return Kind::Information;
        // The exact type is already established, so the static cast is enough. An article and a
        // group card share one message class and differ only in whether a room JID is present.
        return AppCenter::convertNull(static_cast<const NBRichTextMsg&>(message).roomJid)
                   ? Kind::Article
                   : Kind::GroupCard;
    }
    // The record notices get their fixed frames, so that no kind is an empty row. Reliable
    // notices belong to the notice page; in any other list they are named on a line.
    if (type == typeid(NBWorkCircleMsg))
        return Kind::WorkCircle;
    if (type == typeid(NBEmailMsg))
        return Kind::Email;
    if (type == typeid(NBPhoneRecordMsg))
        return Kind::PhoneRecord;
    if (type == typeid(NBMeetingRecordMsg))
        return Kind::MeetingRecord;
    return Kind::None;
}

QString sided(const AppMessage& message, const char* name)
{
    // An own article gives "1_ArticleCellID" and another's "0_ArticleCellID". ChatBaseCell reads
    // the side back from the part before the underscore, so this form must be kept.
    return (ChatBaseCell::isOwnMessage(message) ? QStringLiteral("1_") : QStringLiteral("0_")) +
           QLatin1String(name) + QStringLiteral("CellID");
}

} // namespace

QString ChatCellKinds::reuseIdentifier(const AppMessagePtr& message)
{
    // A null message has no identifier at all, unlike an unknown kind, which gets the unsupported
    // one below.
    if (!message)
        return QString();
    switch (kindOf(*message)) {
    case Kind::Mix:
        return sided(*message, "Mix");
    case Kind::Voice:
        return sided(*message, "Voice");
    case Kind::File:
        return sided(*message, "File");
    case Kind::Sms:
        return sided(*message, "SMS");
    case Kind::Hint:
        // Hints use a single identifier whoever sent them, so they share one pool.
        return QStringLiteral("0_HintCellID");
    case Kind::Information:
        return sided(*message, "Information");
    case Kind::Feedback:
        // The side is fixed by the kind here and not by isOwnMessage: feedback is built as an own
        // cell and its reply as another's.
        return QStringLiteral("1_SendFeedbackCellID");
    case Kind::FeedbackReply:
        return QStringLiteral("0_ReceiveFeedbackCellID");
    case Kind::Application:
        return sided(*message, "Application");
    case Kind::Article:
        return sided(*message, "Article");
    case Kind::GroupCard:
        return sided(*message, "GroupCard");
    case Kind::WorkCircle:
        return sided(*message, "WorkCircle");
    case Kind::Email:
        return sided(*message, "Email");
    case Kind::PhoneRecord:
        return sided(*message, "PhoneRecord");
    case Kind::MeetingRecord:
        return sided(*message, "MeetingRecord");
    case Kind::None:
        break;
    }
    return QStringLiteral("0_UnsupportedCellID");
}

int ChatCellKinds::rowHeight(const AppMessagePtr& message)
{
    // No message takes no height, matching the null cell that cellForRow returns.
    if (!message)
        return 0;
    const Kind kind = kindOf(*message);
    QSizeF size;
    switch (kind) {
    case Kind::Mix:
        size = ChatMixCell::sizeWithContentText(message);
        break;
    case Kind::Voice:
        size = ChatVoiceCell::sizeWithContentText(message);
        break;
    case Kind::File:
        size = ChatFileCell::sizeWithContentText(message);
        break;
    case Kind::Sms:
        size = ChatSMSCellMAS::sizeWithContentText(message);
        break;
    case Kind::Information:
        size = HelperInformationCell::sizeWithContentText(message);
        break;
    case Kind::Feedback:
        size = HelperSendFeedbackCell::sizeWithContentText(message);
        break;
    case Kind::FeedbackReply:
        size = HelperReceiveFeedbackCell::sizeWithContentText(message);
        break;
    case Kind::Application:
        size = HelperApplicationCell::sizeWithContentText(message);
        break;
    case Kind::Article:
        size = ChatArticleCell::sizeWithContentText(message);
        break;
    case Kind::GroupCard:
        size = MsgGroupCardCell::sizeWithContentText(message);
        break;
    case Kind::Hint:
        // A hint stores its content height like the others, but its row height comes from the cell
        // class, so the common sum at the end is skipped.
        message->cellHeight = quint64(ChatHintCell::sizeWithContentText(message).height());
        return ChatHintCell::rowHeight(message);
    case Kind::WorkCircle:
        size = MsgWorkCircleCell::sizeWithContentText(message);
        break;
    case Kind::Email:
    // Both kinds are measured by the shared caption cell, although cellForRow builds a separate
    // class for each.
    case Kind::PhoneRecord:
        size = MsgRecordCaptionCell::sizeWithContentText(message);
        break;
    case Kind::MeetingRecord:
        size = MsgMeetingRecordCell::sizeWithContentText(message);
        break;
    case Kind::None:
        // Returns before the assignment below, so this function stores no cellHeight for an
        // unsupported message.
        return ChatUnsupportedCell::rowHeight(message);
    }
    // Clamped before the conversion because a negative value cannot be represented in an unsigned
    // type. Fractions are cut off, so 147.6 is stored as 147.
    message->cellHeight = quint64(std::max(0.0, size.height()));
    // The time bar is added to the row but kept out of cellHeight, which sizes only the message
    // area. An article of 147 with a date makes a row of 147 + 32 = 179. The test must match the
    // one in ChatBaseCell::configWithModel, or the bar and the room for it would differ.
    return int(message->cellHeight) +
           (message->showMsgDate == 1 ? ChatBaseCell::kTimeBarHeight : 0);
}

ChatBaseCell* ChatCellKinds::cellForRow(TableView* tableView, const AppMessagePtr& message,
                                        int width, long long row, MsgCellDelegate* delegate,
                                        QObject* owner)
{
    if (!message)
        return nullptr;
    const QString identifier = reuseIdentifier(message);
    // The 60 is only a starting height. The message area is sized from cellHeight when a cell such
    // as the article is configured.
    const QRect frame(0, 0, width, 60);
    ChatBaseCell* cell = nullptr;
    // Every Kind has a case here that either assigns the cell or returns, so the pointer is set
    // when the common steps below use it.
    switch (kindOf(*message)) {
    case Kind::Mix:
        cell = ChatMixCell::cellWithFrame(frame, tableView, identifier, owner);
        break;
    case Kind::Voice:
        cell = ChatVoiceCell::cellWithFrame(frame, tableView, identifier, owner);
        break;
    case Kind::File:
        cell = ChatFileCell::cellWithFrame(frame, tableView, identifier, owner);
        break;
    case Kind::Sms:
        cell = ChatSMSCellMAS::cellWithFrame(frame, tableView, identifier, owner);
        break;
    case Kind::Information:
        cell = HelperInformationCell::cellWithFrame(frame, tableView, identifier, owner);
        break;
    case Kind::Feedback:
        cell = HelperSendFeedbackCell::cellWithFrame(frame, tableView, identifier, owner);
        break;
    case Kind::FeedbackReply:
        cell = HelperReceiveFeedbackCell::cellWithFrame(frame, tableView, identifier, owner);
        break;
    case Kind::Application:
        cell = HelperApplicationCell::cellWithFrame(frame, tableView, identifier, owner);
        break;
    case Kind::Article:
        cell = ChatArticleCell::cellWithFrame(frame, tableView, identifier, owner);
        break;
    case Kind::GroupCard:
        cell = MsgGroupCardCell::cellWithFrame(frame, tableView, identifier, owner);
        break;
    case Kind::Hint:
        cell = ChatHintCell::cellWithFrame(frame, tableView, identifier, owner);
        // A hint is configured and returned at once: no delegate or row tag is set here, and
        // cellHeight is not checked first.
        cell->configWithModel(message);
        return cell;
    case Kind::None:
        // A kind no cell draws still gets a line, never a row nobody sees.
        TLOG_DEBUG(QStringLiteral("群组_返回空cell"));
        // Like a hint, this line gets neither delegate nor row tag from here.
        cell = ChatUnsupportedCell::cellWithFrame(frame, tableView, identifier, owner);
        cell->configWithModel(message);
        return cell;
    case Kind::WorkCircle:
        cell = MsgWorkCircleCell::cellWithFrame(frame, tableView, identifier, owner);
        break;
    case Kind::Email:
        cell = MsgEmailCell::cellWithFrame(frame, tableView, identifier, owner);
        break;
    case Kind::PhoneRecord:
        cell = MsgPhoneRecordCell::cellWithFrame(frame, tableView, identifier, owner);
        break;
    case Kind::MeetingRecord:
        cell = MsgMeetingRecordCell::cellWithFrame(frame, tableView, identifier, owner);
        break;
    }
    // Zero is taken as not measured yet. rowHeight is called for what it stores on the message and
    // its result is dropped. This must precede configWithModel, where the article cell, for one,
    // reads cellHeight for its message area; left at 0, the bubble would have no height.
    if (message->cellHeight == 0)
        rowHeight(message);
    cell->configWithModel(message);
    // Set on every call, because a pooled cell still carries the delegate and row of its last use,
    // and its clicks would be reported for the wrong row.
    cell->setDelegate(delegate);
    cell->setCellTag(row);
    return cell;
}
