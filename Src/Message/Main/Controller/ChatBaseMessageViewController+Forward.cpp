// Forwarding a message of the list to a recipient picked in the recipient picker.

#include "Message/Main/Controller/ChatBaseMessageViewController.h"

#include "Base/Model/AppUser.h"
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Model/NBRichTextMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/NRFileManager/NRFileManager.h"
#include "Base/Tools/NRFileManager/NRFileStatus.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/WindowHelpers.h"
#include "Base/Views/WindowOpeners.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Message/Main/ViewModel/NBChatViewBaseModel.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>

namespace {

// These notes have no object; what an observer needs has to be in the info map.
void postForwardNote(const QString& name, const QVariantMap& info = {})
{
    NotificationCenter::defaultCenter().post(name, QVariant(), info);
}

// The file server holds the file: its address is one a download can fetch.
bool isOnFileServer(const NBChatFileMsg& file)
{
    const QUrl url(file.fileUrl, QUrl::TolerantMode);
    return url.isValid() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

} // namespace

void ChatBaseMessageViewController::messageForwardingDown(AppButton* button)
{
    if (!button)
        return;
    // The tag holds the row at the time the button was set up. If no record is there now, nothing
    // is forwarded.
    if (const AppMessagePtr record = recordAtRow(button->tag()))
        handleForwardingMessage(record);
}

void ChatBaseMessageViewController::handleForwardingMessage(const AppMessagePtr& message)
{
    if (!message)
        return;
    // Posted before the picker opens and taken back below if it could not be opened, as no choice
    // would then follow to end it.
    postForwardNote(QStringLiteral("Notification_addBuildGroupGroupGrayView"));
    // The picker may outlast this page, so it holds the page weakly. The message is held by a
    // shared pointer and stays valid even if the list drops it meanwhile.
    QPointer<ChatBaseMessageViewController> self(this);
    const bool opened = WindowOpeners::openRecipientPicker(
        0, window(), [self, message](const QList<AppUserPtr>& recipients) {
            if (self)
                self->selectPersonConfirm(message, recipients);
        });
    if (!opened)
        postForwardNote(QStringLiteral("Notification_cancleBuildGroupGroupGrayView"));
}

// Gives the message type for a recipient, or an empty string when nothing can be forwarded to it:
// no Jid, or a kind that is neither a person nor a group. Both callers take empty as a reason to
// stop.
QString ChatBaseMessageViewController::forwardMsgType(const AppUser& recipient)
{
    if (recipient.Jid.isEmpty())
        return {};
    switch (recipient.infoType) {
    case AppUser::InfoPerson:
        return QStringLiteral("chat");
    case AppUser::InfoGroup:
        return QStringLiteral("groupchat");
    default:
        return {};
    }
}

void ChatBaseMessageViewController::selectPersonConfirm(const AppMessagePtr& message,
                                                        const QList<AppUserPtr>& recipients)
{
    // Only the first recipient counts; further ones in the list are ignored.
    if (!message || recipients.isEmpty() || !recipients.first())
        return;
    const AppUserPtr user = recipients.first();
    // Without a signed-in user there is nobody to compare with, and the check for forwarding to
    // oneself is passed over.
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    // People are told apart by account; a group's record has none.
    if (me && !user->account.isEmpty() && user->account == me->account) {
        WindowHelpers::showAlertViewAndMessageText(QStringLiteral("不能转发给自己"), window());
        return;
    }
    // Checked here as well as in forwardingMessage, because the route for a local file below does
    // not go through that method.
    if (forwardMsgType(*user).isEmpty()) {
        TLOG_WARN(QStringLiteral("no forward to %1 (kind %2)").arg(user->Jid).arg(user->infoType));
        return;
    }
    const auto file = std::dynamic_pointer_cast<NBChatFileMsg>(message);
    // Messages that are not files, and files with a web address, are copied and sent. Only a file
    // without such an address takes the longer way below.
    if (!file || isOnFileServer(*file)) {
        forwardingMessage(message, user);
        return;
    }
    // A file that only exists here goes as a new file of the recipient's conversation, sent by
    // its page when it opens.
    QPointer<ChatBaseMessageViewController> self(this);
    // Path and Jid are taken as plain strings, so the block depends neither on the message nor on
    // the recipient record.
    const QString path = file->localFileName;
    const QString jid = user->Jid;
    DispatchQueue::main().async([self, path, jid] {
        // The path is registered before the note is posted or the conversation opened, since
        // whoever reacts to either has to find it already there.
        NRFileManager::shareInstance().addForwardingfilePathWithPath(path, jid);
        const NBSessionItemPtr open = NBSessionMgr::defaultMgr().currentSessionItem();
        // The recipient's conversation may already be on screen, so nothing would be opened; a
        // note tells it to take up the file. The question is asked inside the block, against the
        // conversation open at that moment.
        if (open && open->jId == jid) {
            postForwardNote(QStringLiteral("handleFileMessageForwarding"));
            return;
        }
        if (self)
            self->openConversationOf(jid);
    });
}

AppMessagePtr ChatBaseMessageViewController::handleforwardMsgToUser(const QString& userJid,
                                                                    const QString& msgType,
                                                                    const AppMessagePtr& forwardMsg)
{
    return AppMessage::copyMsgWithMsg(forwardMsg, userJid, msgType);
}

void ChatBaseMessageViewController::forwardingMessage(const AppMessagePtr& message,
                                                      const AppUserPtr& user)
{
    if (!message || !user)
        return;
    // Asked again because the method takes its recipient as given; an empty type means there is no
    // way to address the copy.
    const QString type = forwardMsgType(*user);
    if (type.isEmpty())
        return;
    // The fields below are changed on the copy, never on the message shown in this list.
    const AppMessagePtr copy = handleforwardMsgToUser(user->Jid, type, message);
    if (!copy)
        return;
    // The default source is filled in only when the copy has neither a source picture nor a source
    // text. One of the two is enough to leave it as it is.
    if (auto rich = std::dynamic_pointer_cast<NBRichTextMsg>(copy);
        rich && copy->contentType == AppMessage::RichText && rich->sourceImgUrlStr.isEmpty() &&
        rich->sourceString.isEmpty()) {
        rich->sourceImgUrlStr = QStringLiteral("Tessel用户.png");
        rich->sourceString = QStringLiteral("Tessel");
        rich->setContent(QString());
    }
    if (auto file = std::dynamic_pointer_cast<NBChatFileMsg>(copy)) {
        // The copy names the same stored file: nothing is uploaded, and this side keeps the
        // local copy it had.
        if (const auto source = std::dynamic_pointer_cast<NBChatFileMsg>(message)) {
            // Both path fields take the source's localFileName; its filePath is not used.
            file->localFileName = source->localFileName;
            file->filePath = source->localFileName;
        }
        // Progress and status are set as finished because no transfer will run for the copy that
        // could bring them there.
        file->progress = 1;
        file->setFileStatus(NRFileStatus::Uploaded);
    }
    // A page on which no conversation is loaded has no view model. One is made for the recipient
    // then, so the copy can still be sent.
    if (!m_baseViewModel)
        m_baseViewModel = std::make_shared<NBChatViewBaseModel>(user);
    QPointer<ChatBaseMessageViewController> self(this);
    const QString jid = user->Jid;
    m_baseViewModel->forwardMsg(copy, [self, jid](bool ok, const std::shared_ptr<void>&) {
        if (!self)
            return;
        // On failure the user is told and the page stays where it is; the recipient's conversation
        // opens only after success.
        if (!ok) {
            WindowHelpers::showAlertViewAndMessageText(QStringLiteral("网络异常，转发失败"),
                                                       self->window());
            return;
        }
        DispatchQueue::main().async([self, jid] {
            // The page is checked a second time because it can be closed between the result and
            // this block.
            if (self)
                self->openConversationOf(jid);
        });
    });
}

// Moves the conversation to the top first and then posts a note with row 0. The order matters: the
// row in the note is only right once the conversation stands there.
void ChatBaseMessageViewController::openConversationOf(const QString& jid)
{
    NBSessionMgr::defaultMgr().temporarySetToTop(jid);
    NotificationCenter::defaultCenter().post(QStringLiteral("DidMessageSend"),
                                             QVariant::fromValue<QObject*>(this),
                                             {{QStringLiteral("row"), 0}});
}
