/*
 * Keeps the message lists and small tables behind file transfers, and uploads files over HTTP.
 * Incoming messages wait in m_singleIn or m_groupIn, outgoing ones are looked up in m_singleOut,
 * and running tasks are held in hashes. The online code relies on the lookups here to get from a
 * sid to its message. One shared instance, made on first use, holds this state, and
 * removeAllFileArray stops its running work when a session ends.
 */
#include "Base/Tools/NRFileManager/NRFileManager.h"

#include "Base/Model/NBChatFileMsg.h"
#include "Base/Tools/NRFileManager/NRFileTask.h"
#include "Platform/HttpClient.h"
#include "Platform/Log.h"
#include "Platform/XMLElement.h"

#include <QtCore/QUrl>
#include <utility>

NRFileManager& NRFileManager::shareInstance()
{
    // Never destroyed: its HTTP client's queue can't be stopped once the application is gone.
    static NRFileManager* manager = new NRFileManager;
    return *manager;
}

NRFileManager::NRFileManager() : m_uploads(HttpClient::create()), m_transfers(HttpClient::create())
{
    m_uploads->setAcceptableContentTypes(uploadContentTypes());
    m_transfers->setAcceptableContentTypes(uploadContentTypes());
}

NRFileManager::~NRFileManager() = default;

// Types the clients accept in an answer, not types of files that may be sent: an upload goes out
// as application/octet-stream whatever its name.
QStringList NRFileManager::uploadContentTypes()
{
    return {QStringLiteral("application/json"), QStringLiteral("text/plain"),
            QStringLiteral("application/xml"),  QStringLiteral("application/octet-stream"),
            QStringLiteral("text/html"),        QStringLiteral("application/x-zip-compressed"),
            QStringLiteral("application/png"),  QStringLiteral("multipart/form-data")};
}

// Posts the message's local file as a single form part and stores the address from the answer in
// msg. A null msg runs failure at once, before any request is made.
void NRFileManager::uploadLogFileWithMsg(const std::shared_ptr<NBChatFileMsg>& msg,
                                         const QUrl& uploadUrl, UploadSuccess success,
                                         UploadFailure failure)
{
    if (!msg) {
        if (failure)
            failure(Error(HttpClient::errorDomain(), 0, QStringLiteral("no file to upload")));
        return;
    }
    const QString fileName = msg->fileName;
    HttpFormPart part;
    part.name = QStringLiteral("file");
    // Percent-encoding leaves plain ASCII, so fromLatin1 loses nothing: "a b.txt" becomes
    // "a%20b.txt".
    part.fileName = QString::fromLatin1(QUrl::toPercentEncoding(fileName));
    part.contentType = QStringLiteral("application/octet-stream");
    part.filePath = msg->localFileName;

    // The callback holds msg, so the message lives until the answer comes. fileName is a copy, so
    // the log shows the name the upload started with.
    m_uploads->postMultipart(
        uploadUrl, {part}, {},
        [msg, fileName, success = std::move(success),
         failure = std::move(failure)](const HttpResponse& response) {
            Error error = response.error;
            QString url;
            if (!error) {
                // An answer that is not a JSON object gives an empty map and so an empty url,
                // which becomes a BadJson error even though the request itself went through.
                url = response.json.toMap().value(QStringLiteral("url")).toString();
                if (url.isEmpty()) {
                    error = Error(HttpClient::errorDomain(), HttpClient::BadJson,
                                  QStringLiteral("the answer holds no \"url\""));
                }
            }
            if (!error) {
                msg->fileUrl = url;
                if (success)
                    success(url);
                return;
            }
            // The address carries the upload token: it is never logged, nor is the error text,
            // which may quote it.
            TLOG_ERROR(QStringLiteral("上传文件失败: %1 (%2 %3, HTTP %4)")
                           .arg(fileName, error.domain, QString::number(error.code),
                                QString::number(response.statusCode)));
            TLOG_ERROR(QStringLiteral("上传失败的文件: %1").arg(fileName));
            if (failure)
                failure(error);
        });
}

// Notes a message whose refusal is to be swallowed: xmppStreamDidReceiveIQ removes the entry when
// such an error with this id arrives.
void NRFileManager::addFileSwitchArray(const QString& msgId)
{
    if (!m_fileSwitchArray.contains(msgId))
        m_fileSwitchArray.append(msgId);
}

bool NRFileManager::isSwitchFileMessage(const QString& msgId) const
{
    return m_fileSwitchArray.contains(msgId);
}

// True means the message is not to be added, which covers more than being listed: a null message
// and one with the placeholder as fileUrl give true as well. Otherwise the url alone decides, so a
// second message with the same url is left out even if its msgId differs.
bool NRFileManager::isContainsOffLineFileArray(const QList<FileMsgPtr>& array,
                                               const FileMsgPtr& message)
{
    if (!message)
        return true;
    if (message->fileUrl == QStringLiteral("[文件]"))
        return true;
    for (const FileMsgPtr& entry : array) {
        if (entry && entry->fileUrl == message->fileUrl)
            return true;
    }
    return false;
}

void NRFileManager::addOffLineFileToSingleChat(const FileMsgPtr& message)
{
    if (!isContainsOffLineFileArray(m_singleIn, message))
        m_singleIn.append(message);
}

void NRFileManager::addOffLineFileToGroupChat(const FileMsgPtr& message)
{
    if (!isContainsOffLineFileArray(m_groupIn, message))
        m_groupIn.append(message);
}

// Matches by fileUrl and removes one entry at most; returning right after removeAt keeps the loop
// from running on over shifted indexes.
void NRFileManager::removeOnLineFileFromSingleChat(const FileMsgPtr& message)
{
    if (!message)
        return;
    for (qsizetype i = 0; i < m_singleIn.size(); ++i) {
        if (m_singleIn.at(i) && m_singleIn.at(i)->fileUrl == message->fileUrl) {
            m_singleIn.removeAt(i);
            return;
        }
    }
}

namespace {

NRFileManager::FileMsgPtr firstWithSid(const QList<NRFileManager::FileMsgPtr>& list,
                                       const QString& sid)
{
    for (const auto& message : list) {
        if (message && message->fileSid == sid)
            return message;
    }
    return nullptr;
}

// Walks the whole list, so the last match wins, unlike in firstWithSid: with ids 7, 8, 7 and "7"
// wanted, the third entry is returned.
NRFileManager::FileMsgPtr lastWithId(const QList<NRFileManager::FileMsgPtr>& list,
                                     const QString& msgId)
{
    NRFileManager::FileMsgPtr found;
    for (const auto& message : list) {
        if (message && QString::number(message->msgId.load()) == msgId)
            found = message;
    }
    return found;
}

} // namespace

// Searches m_singleIn alone, so a message taken out of that list can no longer be found here.
NRFileManager::FileMsgPtr NRFileManager::fileMsgBySid(const QString& sid) const
{
    return firstWithSid(m_singleIn, sid);
}

NRFileManager::FileMsgPtr NRFileManager::onLineOutFileMsgBySid(const QString& sid) const
{
    return firstWithSid(m_singleOut, sid);
}

NRFileManager::FileMsgPtr NRFileManager::fileMsgByMsgId(const QString& msgId) const
{
    if (FileMsgPtr out = lastWithId(m_singleOut, msgId))
        return out;
    return lastWithId(m_singleIn, msgId);
}

// operator[] creates the list for a new userJid. Paths keep the order they were added in, and a
// repeated one is skipped.
void NRFileManager::addForwardingfilePathWithPath(const QString& path, const QString& userJid)
{
    QStringList& paths = m_forwardingFileDic[userJid];
    if (!paths.contains(path))
        paths.append(path);
}

QStringList NRFileManager::getForwardingFileDicWithJid(const QString& userJid) const
{
    return m_forwardingFileDic.value(userJid);
}

void NRFileManager::removeForwardingFileDicWithJid(const QString& userJid)
{
    m_forwardingFileDic.remove(userJid);
}

// Counts listed messages, not running tasks, so an offer still waiting for an answer makes this
// true. isHasOutGoingFile looks at tasks instead.
bool NRFileManager::isHasInComingFile() const
{
    return !m_singleIn.isEmpty() || !m_groupIn.isEmpty();
}

bool NRFileManager::isHasOutGoingFile() const
{
    return !m_outTransfers.isEmpty() || !m_uploadTasks.isEmpty();
}

// Cancels the running tasks and drops offers and handlers. The message lists m_singleIn,
// m_singleOut and m_groupIn are not cleared here.
void NRFileManager::removeAllFileArray()
{
    // Left running, the sockets and requests of the old session would report into the next
    // account's store and windows.
    const auto cancelAll = [](QHash<QString, TaskPtr>& tasks) {
        // The member is emptied before the first cancel, so code run by a cancel can change it
        // without upsetting this loop.
        const QHash<QString, TaskPtr> running = std::exchange(tasks, {});
        for (const TaskPtr& task : running) {
            if (task)
                task->cancel();
        }
    };
    cancelAll(m_inTransfers);
    cancelAll(m_downloadTasks);
    m_offerIqs.clear();
    cancelAll(m_outTransfers);
    cancelAll(m_uploadTasks);
    // A cancel reports nothing: the reports of the old session's transfers go with them.
    m_inHandlers.clear();
    m_outHandlers.clear();
}
