// The road of a message the user writes: stored and shown at once, its pictures or voice clip
// uploaded first, then sent, its record updated from the server's answer; re-sending and
// forwarding.

#include "Message/Main/ViewModel/NBChatViewBaseModel.h"

#include "Base/Model/AppMessage.h"
#include "Base/Model/AtObj.h"
#include "Base/Model/NBChatSmsMsg.h"
#include "Base/Model/NBChatVoiceMsg.h"
#include "Base/Model/NBMessageMixMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/NBTimeSyncService.h"
#include "Base/Tools/SendingMessages.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBImageCacheManager.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Message/Main/ViewModel/NBChatUploading.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QUrl>
#include <QtGui/QImage>

namespace {

// Takes the server's copy of a sent message into the shown record.
void takeAnswer(AppMessage& message, bool ok, const AppMessagePtr& reply)
{
    // A success flag without a reply counts as a failure too, because there is nothing to take the
    // ids from. The ids, date and text then stay as they were before the send.
    if (!ok || !reply) {
        message.sndState = AppMessage::Failed;
        return;
    }
    message.sndState = AppMessage::Sent;
    // Both ids are overwritten, so values set before the send do not survive a successful answer.
    message.localMsgId = reply->localMsgId.load();
    message.msgId = reply->msgId.load();
    // An answer without a valid date leaves the local send time in place.
    if (reply->msgDate.isValid())
        message.msgDate = reply->msgDate;
    // An empty body in the answer keeps the text the user wrote.
    const QString body = reply->content();
    if (!body.isEmpty())
        message.setContent(body);
}

// The store of the account that began a send or an upload is still the one selected: what comes
// back after a sign-out belongs to that account's store, never to the one selected since. Its
// row stays for the account's next sign-in, which settles it.
bool sameStore(const QString& storePath, const AppMessage& message)
{
    // The path captured when the work began is compared with the one selected now, so callers
    // capture it before handing the work off.
    if (DBserver::sharedInstance().currentDBPath() == storePath)
        return true;
    TLOG_INFO(QStringLiteral("answer to %1 after its session ended dropped").arg(message.msgUuid));
    return false;
}

} // namespace

// The state of one mixed message while its pictures go up. It is passed from callback to callback
// by shared pointer, so it lives until the last of them is dropped, even when the model goes
// first.
struct NBChatViewBaseModel::Upload
{
    std::shared_ptr<NBMessageMixMsg> record;
    // From the stored record to its stanza, however long the pictures take to go up.
    SendingMessages::Hold sending;
    // The index the record gave each picture with its local path, in the order of the runs.
    QList<QPair<qint64, QString>> images;
    // Position in images of the picture being uploaded; once it equals the size, all have been
    // tried.
    qsizetype next = 0;
    // One failed picture turns this false for good, though the pictures after it are still tried.
    bool allOk = true;
};

// A model without a delegate stores nothing, yet it still shows and sends its messages.
void NBChatViewBaseModel::storeRecord(const AppMessagePtr& message)
{
    if (m_delegate)
        m_delegate->addOrUpdateMessageInDB(message);
}

// Builds the record from the runs in their order, stores and shows it, then starts the uploads.
// The stanza itself goes out from finishUploads, and only if each picture got an address.
void NBChatViewBaseModel::sendMixMsg(const NBMixMsgInput& input, const QStringList& mentionJidArr)
{
    // Mentions come from the mention runs of the text only.
    Q_UNUSED(mentionJidArr)
    if (!m_chatUser || input.runs.isEmpty())
        return;
    // The cast is unchecked: it relies on the factory making an NBMessageMixMsg for the Mix type.
    auto record = std::static_pointer_cast<NBMessageMixMsg>(
        AppMessage::sendingMsgWithContentType(AppMessage::Mix, m_chatUser->Jid, msgType));
    auto upload = std::make_shared<Upload>();
    upload->record = record;
    // Taken before the row is stored, so a row in the sending state never exists without its hold.
    upload->sending = SendingMessages::hold(record->msgUuid);
    for (const NBMixMsgInput::Run& run : input.runs) {
        switch (run.kind) {
        case NBMixMsgInput::Kind::Text:
            TLOG_DEBUG(QStringLiteral("message append TXT"));
            // Typed text has its return characters replaced first; an emotion's text is appended
            // unchanged.
            record->appendText(AppCenter::replaceReturnChar(run.text));
            break;
        case NBMixMsgInput::Kind::Emotion:
            TLOG_DEBUG(QStringLiteral("emoji"));
            record->appendText(run.text);
            break;
        case NBMixMsgInput::Kind::Mention:
            TLOG_DEBUG(QStringLiteral("message append at"));
            record->appendAlertWithJid(run.text);
            break;
        case NBMixMsgInput::Kind::Picture: {
            TLOG_DEBUG(QStringLiteral("message append Image"));
            // The index is kept because updateImageUrl needs it later to swap this picture's local
            // path for its server address.
            const quint64 index = record->appendImageWithUrl(run.text);
            upload->images.append({qint64(index), run.text});
            break;
        }
        }
    }
    TLOG_DEBUG(QStringLiteral("message.bodyxml = %1").arg(record->content()));
    // The row must exist before the first upload answers, since that answer reads it back and
    // writes the address into it.
    storeRecord(record);
    addMessage(record);
    // Without pictures this goes straight on to finishUploads within the same call.
    uploadNext(upload);
}

// Uploads one picture and comes back here from its answer. With two pictures next runs 0, 1, 2,
// and at 2 the message is finished.
void NBChatViewBaseModel::uploadNext(const std::shared_ptr<Upload>& upload)
{
    if (upload->next >= upload->images.size()) {
        finishUploads(upload);
        return;
    }
    const auto [index, path] = upload->images[upload->next];
    std::weak_ptr<NBChatViewBaseModel*> token = m_life;
    uploadImage(path, upload->record, index, [token, upload](bool ok) {
        if (!ok)
            upload->allOk = false;
        // Advanced on failure as well, so a picture is tried once and cannot hold up the ones
        // behind it.
        ++upload->next;
        if (NBChatViewBaseModel* model = alive(token))
            model->uploadNext(upload);
    });
}

// Ends the upload chain: sends the message when each picture has its address, otherwise marks it
// failed in the store and in the list.
void NBChatViewBaseModel::finishUploads(const std::shared_ptr<Upload>& upload)
{
    TLOG_DEBUG(QStringLiteral("upload image end"));
    // With a delegate, uploadImage writes the addresses into the record read from the store, so
    // that copy is the one to send. The shown record may still name local paths.
    AppMessagePtr sent;
    if (m_delegate)
        sent = DBserver::sharedInstance().getStoredMsg(upload->record);
    // Without a stored row the addresses went into the record itself.
    if (!sent)
        sent = upload->record;
    // A single missing address holds back the whole message, so it never goes out with some of its
    // pictures.
    if (upload->allOk) {
        TLOG_DEBUG(QStringLiteral("完成"));
        sendPictureMsg(sent);
        return;
    }
    TLOG_DEBUG(QStringLiteral("失败"));
    sent->sndState = AppMessage::Failed;
    storeRecord(sent);
    upadteMsgRecordArray(sent);
}

// Only pictures the account stored itself go up: a path named by pasted or dropped data could
// otherwise send any local file.
bool NBChatViewBaseModel::isStoredPicture(const QString& path)
{
    // An empty account path would turn the folder below into /ChatImages at the root of the file
    // system.
    const QString root = AppCenter::sharedInstance().accountSavePath();
    if (root.isEmpty())
        return false;
    // The canonical form resolves links and ".." and is empty for a path that does not exist. A
    // link inside the folder is therefore judged by where it leads.
    const QString folder = QFileInfo(root + QStringLiteral("/ChatImages")).canonicalFilePath();
    const QString file = QFileInfo(path).canonicalFilePath();
    // The added slash keeps a sibling such as ChatImages2/a.jpg from matching ChatImages. An empty
    // folder has to be refused first, because the prefix would then be a lone slash, which fits
    // every absolute path.
    return !folder.isEmpty() && !file.isEmpty() && file.startsWith(folder + u'/');
}

// Reports through done on the main queue, for early failures too, so uploadNext is not entered
// again from inside its own call. When the model is gone, done is not called at all.
void NBChatViewBaseModel::uploadImage(const QString& path, const AppMessagePtr& message,
                                      qint64 index, std::function<void(bool ok)> done)
{
    const auto finish = [this, done](bool ok) {
        later([done, ok](NBChatViewBaseModel&) {
            if (done)
                done(ok);
        });
    };
    AppCenter& center = AppCenter::sharedInstance();
    QFile file(path);
    NBChatUploading* uploader = NBChatUploading::shared();
    // The file is opened last, after its path has been accepted.
    if (!message || !uploader || !isStoredPicture(path) || !file.open(QIODevice::ReadOnly)) {
        TLOG_WARN(uploader ? QStringLiteral("failed: not a stored picture")
                           : QStringLiteral("failed: no file-server uploader"));
        finish(false);
        return;
    }
    const QByteArray data = file.readAll();
    // The bytes have to decode as an image, whatever the file's extension says.
    if (QImage::fromData(data).isNull()) {
        TLOG_WARN(QStringLiteral("failed: picture does not decode"));
        finish(false);
        return;
    }
    // The server sees a fresh request id as the name, not the local file name.
    const QString name = center.getRequestID() + QStringLiteral(".jpg");
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
    const AppUserPtr me = center.appUser();
    const QString url = QStringLiteral("%1/upload?category=pub&type=im&&fileName=%2&hashCode=%3"
                                       "&profileId=%4&needIcon=true")
                            .arg(center.fileDomain(), name, hash, me ? me->profileId : QString());
    std::weak_ptr<NBChatViewBaseModel*> token = m_life;
    // Captured at the start, so the answer can tell whether the same account is still selected.
    const QString storePath = DBserver::sharedInstance().currentDBPath();
    uploader->uploadImage(
        url, data, message,
        [token, path, message, index, done, storePath](bool ok, const QByteArray& body) {
            // The uploader's thread only hands the answer over; the model, the record and done are
            // touched on the main queue.
            DispatchQueue::main().async([token, path, message, index, done, storePath, ok, body] {
                NBChatViewBaseModel* model = alive(token);
                // Leaving without done ends the chain for this message, so no further picture goes
                // up and no result is written to another account's store.
                if (!model || !sameStore(storePath, *message))
                    return;
                // A body that is not JSON, or one without a text "url", also ends up as an empty
                // address and so as a failure.
                const QString address = ok ? QJsonDocument::fromJson(body)
                                                 .object()
                                                 .value(QStringLiteral("url"))
                                                 .toString()
                                           : QString();
                if (address.isEmpty()) {
                    TLOG_DEBUG(QStringLiteral("failed"));
                    done(false);
                    return;
                }
                // Ties the new address to the local file before the record starts to use that
                // address.
                NBImageCacheManager::shareInstance().setImageCacheWithURL(address, path);
                AppMessagePtr stored;
                // The row is read anew for each picture, so the second answer finds the first
                // address already in it and keeps it when the row is stored again.
                if (model->m_delegate)
                    stored = DBserver::sharedInstance().getStoredMsg(message);
                // A model that stores nothing sends its own record with the address.
                const auto mix =
                    std::dynamic_pointer_cast<NBMessageMixMsg>(stored ? stored : message);
                if (mix) {
                    mix->updateImageUrl(address, quint64(index));
                    if (stored)
                        model->storeRecord(stored);
                }
                TLOG_DEBUG(QStringLiteral("message append pic"));
                done(true);
            });
        });
}

// There is nothing to upload, so the record is stored, queued for display and sent in one go.
// Empty text is refused before a record is made.
void NBChatViewBaseModel::sendSMS(const QString& text)
{
    if (!m_chatUser || text.isEmpty())
        return;
    auto record = std::static_pointer_cast<NBChatSmsMsg>(
        AppMessage::sendingMsgWithContentType(AppMessage::Sms, m_chatUser->Jid, msgType));
    record->contentStr = text;
    storeRecord(record);
    addMessage(record);
    // The answer is also taken on the main queue, behind the insertion addMessage has just queued,
    // so it finds the record in the list.
    sessionSendMessage(record);
}

// Plain text travels as a mixed message with a single text part.
void NBChatViewBaseModel::sendTextMsg(const QString& text)
{
    if (!m_chatUser)
        return;
    auto record = std::static_pointer_cast<NBMessageMixMsg>(
        AppMessage::sendingMsgWithContentType(AppMessage::Mix, m_chatUser->Jid, msgType));
    record->appendText(text);
    storeRecord(record);
    addMessage(record);
    sessionSendMessage(record);
}

// Cuts the text at the mentions and rebuilds it as alternating text and mention parts. For "hi
// @Bob ok" with a mention at 3 of length 4, it appends "hi ", the mention, and then " ok" from
// position 7.
void NBChatViewBaseModel::sendAtMessage(const QString& text, const QList<AtObjPtr>& mentions)
{
    if (!m_chatUser)
        return;
    // Sorted in a copy, and nulls are removed first because the comparison dereferences both
    // sides. userIndex has to follow the order of the mentions in the text, since the cuts below
    // only move forward.
    QList<AtObjPtr> sorted = mentions;
    sorted.removeAll(nullptr);
    std::stable_sort(sorted.begin(), sorted.end(), [](const AtObjPtr& a, const AtObjPtr& b) {
        return a->userIndex < b->userIndex;
    });
    auto record = std::static_pointer_cast<NBMessageMixMsg>(
        AppMessage::sendingMsgWithContentType(AppMessage::Mix, m_chatUser->Jid, msgType));
    qsizetype position = 0;
    for (const AtObjPtr& mention : std::as_const(sorted)) {
        const qsizetype start = qsizetype(mention->range.location);
        // Mentions that touch, or one at the very start, leave no empty text part between them.
        if (start > position)
            record->appendText(text.mid(position, start - position));
        // The jid stands in for the characters of the range, which are not copied as text. A
        // mention without a user gets an empty jid.
        record->appendAlertWithJid(mention->user ? mention->user->Jid : QString());
        // The maximum keeps overlapping ranges from moving backwards: after one ending at 10,
        // another ending at 5 leaves the position at 10, so no text is repeated.
        position = qMax(position, qsizetype(mention->range.location + mention->range.length));
    }
    // Whatever follows the last mention, a single character included.
    if (position < text.size())
        record->appendText(text.mid(position));
    storeRecord(record);
    addMessage(record);
    sessionSendMessage(record);
}

// Finds the first mention that holds both the start and the end of the given range. For a mention
// at 3 of length 4, location 4 with length 2 matches (4 and 6), but length 3 does not, as 7 is
// already outside.
AtObjPtr NBChatViewBaseModel::isAtRange(const QList<AtObjPtr>& mentions, quint64 location,
                                        quint64 length)
{
    const auto inside = [](const AtObj::Range& range, quint64 at) {
        // The distance is compared instead of adding the range's own location and length, which
        // could overflow. The first test keeps the unsigned subtraction from wrapping.
        return at >= range.location && at - range.location < range.length;
    };
    for (const AtObjPtr& mention : mentions) {
        if (mention && inside(mention->range, location) &&
            inside(mention->range, location + length))
            return mention;
    }
    return nullptr;
}

// Moves the message to the newest place in the list as one being sent. The caller starts the
// actual send or upload.
void NBChatViewBaseModel::handleReSendMsg(const AppMessagePtr& message)
{
    if (!message)
        return;
    // Queued ahead of the insertion below; otherwise addMessage would find the old entry and
    // replace it where it stands.
    deleteMessage(message);
    // The new date lets the stored history agree with the message's new place in the list.
    message->msgDate = NBTimeSyncService::shareInstance().getCacheServerTime();
    message->sndState = AppMessage::Sending;
    storeRecord(message);
    addMessage(message);
}

void NBChatViewBaseModel::reSendMsg(const AppMessagePtr& message)
{
    if (!message)
        return;
    handleReSendMsg(message);
    sessionSendMessage(message);
}

// A voice record goes through its upload again, and the send follows from the upload's answer.
// Other kinds of message are ignored.
void NBChatViewBaseModel::reSendVoiceMsg(const AppMessagePtr& message)
{
    if (!std::dynamic_pointer_cast<NBChatVoiceMsg>(message))
        return;
    handleReSendMsg(message);
    uploadAudio(message);
}

// Uploads the clip and sends it once the server has given it an address. The record settles as
// failed when that does not happen, even if the conversation has closed by then.
void NBChatViewBaseModel::uploadAudio(const AppMessagePtr& message)
{
    const auto voice = std::dynamic_pointer_cast<NBChatVoiceMsg>(message);
    if (!voice || !m_chatUser)
        return;
    // Comes before the check for an uploader, so the session gets the clip even when the upload
    // cannot start.
    NBSessionMgr::defaultMgr().updateMsgwithNBId(m_chatUser->Jid, voice);
    AppCenter& center = AppCenter::sharedInstance();
    const AppUserPtr me = center.appUser();
    // The clip's own name, escaped, so that no character of it changes the query.
    const QString name =
        QString::fromLatin1(QUrl::toPercentEncoding(AppCenter::fileName(voice->voiceUrl)));
    // All four values go in with one arg call. Chained calls could take a sequence such as %26 in
    // the escaped name for another placeholder.
    const QString url =
        QStringLiteral("%1/FileTransfer/uploads?senderJid=%2&&fileName=%3&&"
                       "receiverJid=%4&&scope=1")
            .arg(center.fileDomain(), me ? me->Jid : QString(), name, m_chatUser->Jid);
    NBChatUploading* uploader = NBChatUploading::shared();
    if (!uploader) {
        TLOG_ERROR(QStringLiteral("public failed: no file-server uploader"));
        // Queued like the list changes, so the failure arrives after a record that has just been
        // added.
        later([voice](NBChatViewBaseModel& model) { model.handleFailedMsg(voice); });
        return;
    }
    const LifeToken token = m_life;
    const QString storePath = DBserver::sharedInstance().currentDBPath();
    // The callbacks carry this hold, so it lasts until the answer has been dealt with on the main
    // queue.
    const SendingMessages::Hold sending = SendingMessages::hold(voice->msgUuid);
    uploader->uploadAudio(
        url, voice->voiceUrl, voice,
        [token, voice, storePath, sending](bool ok, const QByteArray& body) {
            DispatchQueue::main().async([token, voice, storePath, sending, ok, body] {
                // Checked before the model, because a closed model's clip is written straight to
                // the selected store below, and that has to be the store it came from.
                if (!sameStore(storePath, *voice))
                    return;
                NBChatViewBaseModel* model = alive(token);
                const QString address = ok ? QJsonDocument::fromJson(body)
                                                 .object()
                                                 .value(QStringLiteral("url"))
                                                 .toString()
                                           : QString();
                // An upload that succeeded without giving an address cannot be sent, so it fails
                // like the rest.
                if (address.isEmpty()) {
                    TLOG_ERROR(QStringLiteral("public failed: %1")
                                   .arg(ok ? QStringLiteral("answer without an address")
                                           : QStringLiteral("upload failed")));
                    // A live model updates its store and its list. With the model gone only the
                    // row is left, and it is written here so that it does not stay in the sending
                    // state.
                    if (model) {
                        model->handleFailedMsg(voice);
                    } else {
                        voice->sndState = AppMessage::Failed;
                        DBserver::sharedInstance().insertChatMsg(voice);
                    }
                    return;
                }
                TLOG_INFO(QStringLiteral("成功:%1").arg(address));
                // From here voiceUrl holds the server's address and no longer the local path, and
                // the old content is cleared along with it.
                voice->voiceUrl = address;
                voice->setContent(QString());
                if (model) {
                    model->sendAudioMsg(voice);
                } else {
                    // Nobody sends it now: the user can resend it.
                    voice->sndState = AppMessage::Failed;
                    DBserver::sharedInstance().insertChatMsg(voice);
                }
            });
        });
}

// Takes the message apart into text and pictures and sends these as a new mixed message, so its
// pictures are uploaded again. The old entry and its row are removed first.
void NBChatViewBaseModel::reSendPhotoMsg(const AppMessagePtr& message)
{
    const auto mix = std::dynamic_pointer_cast<NBMessageMixMsg>(message);
    if (!mix)
        return;
    deleteMessage(mix);
    DBserver::sharedInstance().deleteMessage(mix);
    // Read from the record in memory, which deleting the row leaves usable.
    const NBMixMsgContent content = mix->contentAttributedString();
    NBMixMsgInput input;
    qsizetype position = 0;
    // Each attachment takes one character of the string, hence the step of one past it. With "ab",
    // a picture and "cd" the picture sits at 2: "ab" is taken, then the picture, and the rest
    // starts at 3.
    for (const NBMixMsgContent::Attachment& attachment : content.attachments) {
        if (attachment.location > position)
            input.text(content.string.mid(position, attachment.location - position));
        // The name serves as the picture's path when the attachment has none.
        input.picture(attachment.path.isEmpty() ? attachment.name : attachment.path);
        position = attachment.location + 1;
    }
    if (position < content.string.size())
        input.text(content.string.mid(position));
    sendMixMsg(input, {});
}

// The receiver is the one already set in the message, not this model's peer. The handle hears the
// result once the answer is in.
void NBChatViewBaseModel::forwardMsg(const AppMessagePtr& message, ForwardHandle handle)
{
    if (!message)
        return;
    if (m_delegate)
        m_delegate->addOrUpdateForwardMessageInDB(message);
    sendPrepared(message, true, std::move(handle));
}

void NBChatViewBaseModel::sessionSendMessage(const AppMessagePtr& message)
{
    if (!message || !m_chatUser)
        return;
    sendPrepared(message, false, {});
}

// The common last step of sends and forwards: builds the one answer handler, then picks the
// session that sends. The handler owns what it needs, so it works after the model has been
// destroyed.
void NBChatViewBaseModel::sendPrepared(const AppMessagePtr& message, bool forward,
                                       ForwardHandle handle)
{
    std::weak_ptr<NBChatViewBaseModel*> token = m_life;
    const QString storePath = DBserver::sharedInstance().currentDBPath();
    // Until its answer is taken, whenever the stanza joins the request pool.
    const SendingMessages::Hold sending = SendingMessages::hold(message->msgUuid);
    auto answer = [token, message, forward, handle, storePath,
                   sending](bool ok, const AppMessagePtr& reply) {
        // A time-out answers on the request pool's queue; the record belongs to the main thread.
        DispatchQueue::main().async(
            [token, message, forward, handle, storePath, sending, ok, reply] {
                // The caller's handle still hears a failure, so it is not left waiting, while the
                // record and both stores remain untouched.
                if (!sameStore(storePath, *message)) {
                    if (handle)
                        handle(false, nullptr);
                    return;
                }
                DBserver& store = DBserver::sharedInstance();
                bool delivered = ok;
                AppMessagePtr copy = reply;
                if (!delivered) {
                    // The server's copy may have come in as the time-out fell, or after a failed
                    // reconnection gave up on it: a row it marked sent stays sent.
                    const AppMessagePtr stored = store.getStoredMsg(message);
                    if (stored && stored->sndState == AppMessage::Sent) {
                        delivered = true;
                        // The stored row becomes the reply, because takeAnswer would mark the
                        // message failed without one.
                        copy = stored;
                    }
                }
                if (NBChatViewBaseModel* model = alive(token)) {
                    model->applyAnswer(message, delivered, copy, forward);
                } else {
                    // The conversation closed meanwhile: its record still learns how the send
                    // ended.
                    takeAnswer(*message, delivered, copy);
                    store.insertChatMsg(message);
                }
                // Called after the record has been settled, whether or not the model still exists.
                if (handle)
                    handle(delivered, nullptr);
            });
    };
    NBSessionMgr& sessions = NBSessionMgr::defaultMgr();
    // A message of a type 5 peer goes through the service centre's session. A forward skips this
    // branch, as its receiver need not be this peer.
    if (!forward && m_chatUser && m_chatUser->infoType == 5) {
        if (const NBSessionItemPtr aggregate =
                sessions.getSessionWithSID(NBSessionMgr::serviceCenterJid())) {
            aggregate->sendMsg(message, message->toUser, answer);
        } else {
            // A missing session takes the same route as a failed send, so the row and the list are
            // updated in the usual way.
            answer(false, nullptr);
        }
        return;
    }
    if (!forward) {
        // For a watch the peer's jid gets a resource, so a@b becomes a@b/swatch. The message
        // counts as sent before any answer, but a failed answer still turns it to failed.
        if (isWatchUser) {
            message->toUser = m_chatUser->Jid + QStringLiteral("/swatch");
            message->sndState = AppMessage::Sent;
        } else {
            // The local id is copied before the session gets the message; a successful answer
            // later replaces both ids.
            message->localMsgId = message->msgId.load();
        }
    }
    sessions.sendMsg(message, message->toUser, answer);
}

// Settles the record first, then its row, its time bar and the shown list, since each later step
// reads what takeAnswer wrote.
void NBChatViewBaseModel::applyAnswer(const AppMessagePtr& message, bool ok,
                                      const AppMessagePtr& reply, bool forward)
{
    takeAnswer(*message, ok, reply);
    // A forward and a type 5 message are stored again as whole records; the others go through
    // updateDBMsgId.
    if (m_delegate) {
        if (forward)
            m_delegate->addOrUpdateForwardMessageInDB(message);
        else if (m_chatUser && m_chatUser->infoType == 5)
            m_delegate->addOrUpdateMessageInDB(message);
        else
            m_delegate->updateDBMsgId(message);
    }
    // The answer may have changed the date, so the bar is worked out again before the list is told
    // of the change.
    updateShowTimeForReceiptMsg(message);
    upadteMsgRecordArray(message);
}

// For messages whose upload failed, so that no send will settle them.
void NBChatViewBaseModel::handleFailedMsg(const AppMessagePtr& message)
{
    if (!message)
        return;
    message->sndState = AppMessage::Failed;
    storeRecord(message);
    upadteMsgRecordArray(message);
}

// Each live model's observer gets the same notification. Removing the uuid both tests and uses up
// the claim, so a repeated notification sends nothing.
void NBChatViewBaseModel::sendFileMsgByViewModel(const AppMessagePtr& message)
{
    // Only the model that started the upload sends it, so that it goes out once whichever
    // conversation is open.
    if (!message || !m_uploadingUuids.remove(message->msgUuid))
        return;
    sendFileMsgBySession(message);
}
