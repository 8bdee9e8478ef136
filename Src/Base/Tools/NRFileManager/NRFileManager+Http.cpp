/*
 * Runs the offline file transfers of the file manager: uploads streamed from disk after a digest,
 * and downloads into a freshly created file. Each running transfer sits in a table, uploads under
 * the message id and downloads under the file address, which is how the cancel methods find it.
 * Progress goes to the caller and to the shared state cache. When a transfer ends, its table entry
 * and cache entry are removed first, and then the caller is told unless the operation was
 * silenced.
 */
#include "Base/Tools/NRFileManager/NRFileManager.h"

#include "Base/Model/AppUser.h"
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/StanzaRedactor.h"
#include "Base/Tools/NRFileManager/NRFileStateCache.h"
#include "Base/Tools/NRFileManager/NRHttpOperation.h"
#include "Base/Tools/NRFileManager/NRSpeedWindow.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/SafePath.h"
#include "Platform/DispatchQueue.h"
#include "Platform/HttpClient.h"
#include "Platform/Log.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

namespace {

using FileMsgPtr = NRFileManager::FileMsgPtr;
using OperationPtr = std::shared_ptr<NRHttpOperation>;

// How often a taken name is tried again when another writer created it first.
constexpr int kCreateAttempts = 16;
// Applied to the raw bytes of the answer before decoding, so a failed upload can't flood the log
// with a long page.
constexpr qsizetype kLoggedReplyChars = 512;

// The key of an upload. Starting and cancelling must both build it here, or a cancel would miss
// the running task.
QString msgKey(const FileMsgPtr& msg)
{
    return QString::number(msg->msgId.load());
}

Error transferError(qint64 code, const QString& text)
{
    return Error(HttpClient::errorDomain(), code, text);
}

// The progress of one transfer: the speed window and the bytes seen so far.
struct ProgressState
{
    NRSpeedWindow window;
    // Reports carry running totals while the window takes increments: totals of 1000 and then 2500
    // bytes feed it 1000 and 1500.
    qint64 lastDone = 0;

    // Speed text and progress of a report of `done` of `total` bytes.
    std::pair<QString, float> report(qint64 done, qint64 total)
    {
        const QString speed = window.addBytes(done - lastDone);
        lastDone = done;
        // Without a known total the fraction stays 0 while the speed is still measured.
        const float progress = total > 0 ? float(double(done) / double(total)) : 0.0f;
        return {speed, progress};
    }
};

// Creates a new file in the download folder for a received name. The name is cut to one safe
// component first, and the file is made exclusively, so a name taken meanwhile moves on to the
// next free one instead of overwriting it.
std::optional<QString> createDownloadFile(const QString& receivedName, QString* error)
{
    const AppCenter& center = AppCenter::sharedInstance();
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        // Asked anew on each attempt, so a name taken since the last one can be passed over.
        const QString path = center.getFullPathWithName(SafePath::safeComponent(receivedName));
        const QFileInfo info(path);
        // This is the name that will really be created, so it is checked again instead of relying
        // on the cut made to the input.
        if (!SafePath::isSafeComponent(info.fileName())) {
            *error = QStringLiteral("no safe name for the received file");
            return std::nullopt;
        }
        QDir().mkpath(info.absolutePath());
        QFile file(path);
        // NewOnly makes the open fail when the name exists. On success the file is closed on
        // return but stays on disk, empty, and so reserves the name for the download.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return path;
        // With nothing at the path, the open failed for another reason, such as missing rights,
        // and a retry would not help. The link test is needed because exists() is false for a link
        // whose target is missing, although the name is taken.
        if (!QFileInfo::exists(path) && !info.isSymLink()) {
            *error = file.errorString();
            return std::nullopt;
        }
    }
    *error = QStringLiteral("no free name for the received file");
    return std::nullopt;
}

} // namespace

void NRFileManager::forgetOperation(QHash<QString, TaskPtr>& table, const QString& key,
                                    const TaskPtr& operation)
{
    // A second transfer under the same key replaces the first in the table. If A was replaced by B
    // and A finishes late, the comparison leaves B's entry alone, so B can still be cancelled.
    const auto found = table.constFind(key);
    if (found != table.constEnd() && found.value() == operation)
        table.remove(key);
}

void NRFileManager::uploadFileWithMsg(const FileMsgPtr& msg, FileUploadSuccess success,
                                      FileUploadFailure failure, FileProgress progress)
{
    if (!msg) {
        if (failure)
            failure(transferError(HttpClient::BadInput, QStringLiteral("no file message")), msg);
        return;
    }
    auto operation = std::make_shared<NRHttpOperation>(*m_transfers);
    operation->setTagObj(msg);
    const QString key = msgKey(msg);
    // Registered before the digest starts, so that a cancel during a long read already finds the
    // operation.
    m_uploadTasks.insert(key, operation);

    const QString fileDomain = AppCenter::sharedInstance().fileDomain();
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    const QString account = user ? user->account : QString();
    // The name, domain and account are copied here, so the worker reads neither the message nor
    // the app state.
    const QString localFileName = msg->localFileName;

    // The digest reads the whole file: done on a worker, the upload starts back on the main
    // thread.
    DispatchQueue::global().async([=, success = std::move(success), failure = std::move(failure),
                                   progress = std::move(progress)]() mutable {
        const std::optional<QString> md5 = AppCenter::getFileMd5(localFileName);
        DispatchQueue::main().async([=, success = std::move(success), failure = std::move(failure),
                                     progress = std::move(progress)]() mutable {
            NRFileManager& manager = NRFileManager::shareInstance();
            // Ends an upload that was never posted. The tables are tidied even for a silenced
            // operation; only the callback is left out. It captures by reference, so it must not
            // outlive this block.
            const auto fail = [&](const Error& error) {
                forgetOperation(manager.m_uploadTasks, key, operation);
                NRFileStateCache::shareInstance().removeFileMsg(msg);
                if (!operation->isSilenced() && failure)
                    failure(error, msg);
            };
            // An abort during the digest had no request to stop, so it takes effect here. An
            // aborted operation gets the Cancelled error, a silenced one gets no call.
            if (operation->isSilenced() || operation->isAborted()) {
                fail(transferError(HttpClient::Cancelled, QStringLiteral("cancelled")));
                return;
            }
            if (!md5) {
                fail(transferError(HttpClient::BadInput,
                                   QStringLiteral("cannot read ") + localFileName));
                return;
            }
            const QString address =
                URLCenter::publicIMFileAddress(fileDomain, account, localFileName, *md5);
            TLOG_INFO(QStringLiteral("uploadFile:%1").arg(StanzaRedactor::redactText(address)));

            HttpFormPart part;
            part.name = QStringLiteral("file");
            // Percent-encoding leaves plain ASCII, so the Latin-1 conversion loses nothing: "a
            // b.txt" becomes "a%20b.txt".
            part.fileName = QString::fromLatin1(QUrl::toPercentEncoding(msg->fileName));
            part.contentType = QStringLiteral("multipart/form-data");
            // The part names a path instead of holding data, so a large file need not be loaded
            // into memory here.
            part.filePath = localFileName;

            // Shared, because the progress handler may be copied and all copies must go on
            // counting from the same last total.
            auto state = std::make_shared<ProgressState>();
            const HttpClient::RequestId id = manager.m_transfers->postMultipart(
                QUrl(address, QUrl::TolerantMode), {part},
                [operation, msg, state, progress](qint64 sent, qint64 total) {
                    if (operation->isSilenced())
                        return;
                    const auto [speed, fraction] = state->report(sent, total);
                    if (progress)
                        progress(speed, msg, fraction);
                    NRFileStateCache::shareInstance().addOrUpdateFileMsg(msg, fraction, speed);
                },
                [operation, msg, key, success, failure](const HttpResponse& response) {
                    NRFileManager& manager = NRFileManager::shareInstance();
                    Error error = response.error;
                    QString url;
                    if (!error) {
                        // An answer that is not a JSON object, or has no "url", yields an empty
                        // string here and is turned into a BadJson failure, although the request
                        // itself went through.
                        url = response.json.toMap().value(QStringLiteral("url")).toString();
                        if (url.isEmpty())
                            error = transferError(HttpClient::BadJson,
                                                  QStringLiteral("the answer holds no \"url\""));
                    }
                    forgetOperation(manager.m_uploadTasks, key, operation);
                    NRFileStateCache::shareInstance().removeFileMsg(msg);
                    if (operation->isSilenced())
                        return;
                    if (!error) {
                        // Stored before the success handler runs, so the handler can already read
                        // the address from the message.
                        msg->fileUrl = url;
                        if (success)
                            success(url, msg);
                        return;
                    }
                    TLOG_ERROR(QStringLiteral("operation:%1")
                                   .arg(StanzaRedactor::redactText(
                                       QString::fromUtf8(response.body.left(kLoggedReplyChars)))));
                    TLOG_ERROR(QStringLiteral("public failed: %1")
                                   .arg(StanzaRedactor::redactText(error.description)));
                    if (failure)
                        failure(error, msg);
                });
            operation->setRequestId(id);
        });
    });
}

void NRFileManager::downloadFileWithOption(const QVariantMap& option, const FileMsgPtr& msg,
                                           DownloadSuccess downloadSuccess,
                                           DownloadFailure downloadFailure, FileProgress progress)
{
    if (!msg)
        return;
    // Neither this return nor the one for a null message calls a handler, so a caller can't wait
    // for an answer in these cases.
    if (msg->fileUrl.isEmpty()) {
        TLOG_INFO(QStringLiteral("收到的文件地址为空"));
        return;
    }
    // The address as received, before any option is added to the query; cancelInOffLineMsg looks
    // the task up by the same unchanged text.
    const QString key = msg->fileUrl;
    auto operation = std::make_shared<NRHttpOperation>(*m_transfers);
    operation->setTagObj(msg);

    // An address that is already escaped keeps its escapes; only what needs it is escaped.
    QUrl url(msg->fileUrl, QUrl::TolerantMode);
    if (!option.isEmpty()) {
        // Starts from the query already in the address, so options are appended: "?a=1" with an
        // option b=2 becomes "?a=1&b=2". A key that is already present is not replaced.
        QUrlQuery query(url);
        for (auto it = option.constBegin(); it != option.constEnd(); ++it)
            query.addQueryItem(it.key(), it.value().toString());
        url.setQuery(query);
    }
    // Used only before the operation enters the table, so there is nothing to forget. The handler
    // runs before downloadFileWithOption returns.
    const auto failEarly = [&](const Error& error) {
        TLOG_ERROR(QStringLiteral("downloadFile error:%1")
                       .arg(StanzaRedactor::redactText(error.description)));
        if (downloadFailure)
            downloadFailure(operation, error, msg);
    };
    // Tested before the file is created, so a refused address leaves no empty file behind.
    if (!HttpClient::isFetchable(url)) {
        failEarly(
            transferError(HttpClient::BadInput, QStringLiteral("not an http or https address")));
        return;
    }
    QString error;
    const std::optional<QString> path = createDownloadFile(msg->fileName, &error);
    if (!path) {
        failEarly(transferError(HttpClient::WriteFailure, error));
        return;
    }
    // Set before the first byte arrives, so a filled localFileName does not mean that the download
    // is complete.
    msg->localFileName = *path;
    m_downloadTasks.insert(key, operation);

    auto state = std::make_shared<ProgressState>();
    const HttpClient::RequestId id = m_transfers->download(
        url, *path,
        [operation, msg, state, progress](qint64 received, qint64 total) {
            if (operation->isSilenced())
                return;
            const auto [speed, fraction] = state->report(received, total);
            // Unlike an upload, a download also writes its progress and speed into the message
            // itself, before the caller's handler runs.
            msg->progress = fraction;
            msg->fileSpeed = speed;
            if (progress)
                progress(speed, msg, fraction);
            NRFileStateCache::shareInstance().addOrUpdateFileMsg(msg, fraction, speed);
        },
        [operation, msg, key, downloadSuccess, downloadFailure](const HttpResponse& response) {
            NRFileManager& manager = NRFileManager::shareInstance();
            // Forgotten before the handlers run, so a handler that starts the same address again
            // does not lose its new entry.
            forgetOperation(manager.m_downloadTasks, key, operation);
            NRFileStateCache::shareInstance().removeFileMsg(msg);
            if (operation->isSilenced())
                return;
            if (!response.error) {
                if (downloadSuccess)
                    downloadSuccess(operation, msg);
                TLOG_INFO(QStringLiteral("下载成功"));
                return;
            }
            if (downloadFailure)
                downloadFailure(operation, response.error, msg);
            TLOG_INFO(QStringLiteral("downloadFile error:%1")
                          .arg(StanzaRedactor::redactText(response.error.description)));
            TLOG_ERROR(QStringLiteral("下载失败"));
        });
    operation->setRequestId(id);
}

void NRFileManager::cancelOutOffLineMsg(const FileMsgPtr& msg)
{
    if (!msg)
        return;
    // take() removes the entry at once, so the late completion of this task finds nothing of its
    // own to remove. With no upload running it gives a null pointer and only the cache is cleaned.
    if (const TaskPtr task = m_uploadTasks.take(msgKey(msg))) {
        if (auto operation = std::dynamic_pointer_cast<NRHttpOperation>(task))
            operation->abort();
        else
            task->cancel();
    }
    NRFileStateCache::shareInstance().removeFileMsg(msg);
}

void NRFileManager::cancelInOffLineMsg(const FileMsgPtr& msg)
{
    if (!msg)
        return;
    // Downloads are keyed by address, so this stops whichever task is registered for it, even one
    // started for another message with the same address.
    cancelInComeOperation(msg->fileUrl);
    NRFileStateCache::shareInstance().removeFileMsg(msg);
}

void NRFileManager::cancelInComeOperation(const QString& fileUrl)
{
    if (const TaskPtr task = m_downloadTasks.take(fileUrl)) {
        // The table holds the general task type; an HTTP operation is ended with abort(), any
        // other task with cancel(). An unknown address does nothing.
        if (auto operation = std::dynamic_pointer_cast<NRHttpOperation>(task))
            operation->abort();
        else
            task->cancel();
    }
}
