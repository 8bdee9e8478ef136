#pragma once

#include "Platform/Error.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <functional>
#include <memory>

class HttpClient;
class NBChatFileMsg;
class NRFileManagerDelegate;
class NRFileTask;
class QUrl;
class XMLElement;
class XMPPStream;
class XMPPSocksIncomingFileTransfer;
class XMPPSocksOutgoingFileTransfer;
class XmppRequest;

// The file-transfer manager: every running transfer, the incoming files of the file areas and
// the files waiting to be forwarded. Main queue only, except the log upload.
class NRFileManager
{
public:
    using FileMsgPtr = std::shared_ptr<NBChatFileMsg>;
    using TaskPtr = std::shared_ptr<NRFileTask>;

    using UploadSuccess = std::function<void(const QString& fileUrl)>;
    using UploadFailure = std::function<void(const Error& error)>;

    static NRFileManager& shareInstance();

    // Posts the message's file at `localFileName` as the multipart part "file" named `fileName`,
    // sets its `fileUrl` to the "url" of the JSON answer and hands that to `success`. An answer
    // without a "url" is a failure. Both completions run on the main thread.
    void uploadLogFileWithMsg(const std::shared_ptr<NBChatFileMsg>& msg, const QUrl& uploadUrl,
                              UploadSuccess success, UploadFailure failure);

    // The media types an upload answer may have.
    static QStringList uploadContentTypes();

    // Offline files through the file server. Every handler runs on the main thread; each
    // transfer ends in exactly one of its success or failure handlers, also when cancelled.
    using FileUploadSuccess = std::function<void(const QString& fileUrl, const FileMsgPtr& msg)>;
    using FileUploadFailure = std::function<void(const Error& error, const FileMsgPtr& msg)>;
    // Speed text ("%@/S", empty during the first second), the message, progress 0 to 1.
    using FileProgress =
        std::function<void(const QString& speed, const FileMsgPtr& msg, float progress)>;
    using DownloadSuccess = std::function<void(const TaskPtr& operation, const FileMsgPtr& msg)>;
    using DownloadFailure =
        std::function<void(const TaskPtr& operation, const Error& error, const FileMsgPtr& msg)>;

    // Streams the file at the message's `localFileName` to the file server as the multipart part
    // "file" and sets `fileUrl` to the answer's "url". An answer without a "url" is a failure.
    void uploadFileWithMsg(const FileMsgPtr& msg, FileUploadSuccess success,
                           FileUploadFailure failure, FileProgress progress);
    // Streams the message's `fileUrl` (http or https only) into a new file of the download
    // folder named after `fileName`, never overwriting one; sets `localFileName` to it. An empty
    // address does nothing. `option` holds query parameters to add.
    void downloadFileWithOption(const QVariantMap& option, const FileMsgPtr& msg,
                                DownloadSuccess downloadSuccess, DownloadFailure downloadFailure,
                                FileProgress progress);
    // Cancel the upload of the message, the download of its address, or the download of an
    // address; the first two also drop the progress-cache entry.
    void cancelOutOffLineMsg(const FileMsgPtr& msg);
    void cancelInOffLineMsg(const FileMsgPtr& msg);
    void cancelInComeOperation(const QString& fileUrl);

    // The chat page on screen; it clears itself when it goes. Not owned.
    NRFileManagerDelegate* delegate() const { return m_delegate; }
    void setDelegate(NRFileManagerDelegate* delegate) { m_delegate = delegate; }

    // Message ids ("%ld") of online sends being switched to the file server.
    void addFileSwitchArray(const QString& msgId);
    bool isSwitchFileMessage(const QString& msgId) const;

    // Incoming files of the file areas, unless already listed.
    void addOffLineFileToSingleChat(const FileMsgPtr& message);
    void addOffLineFileToGroupChat(const FileMsgPtr& message);
    // True when an entry has the message's address, or the message's address is "[文件]".
    static bool isContainsOffLineFileArray(const QList<FileMsgPtr>& array,
                                           const FileMsgPtr& message);
    void removeOnLineFileFromSingleChat(const FileMsgPtr& message);
    FileMsgPtr fileMsgBySid(const QString& sid) const;
    FileMsgPtr getMsgBySid(const QString& sid) const { return fileMsgBySid(sid); }
    FileMsgPtr onLineOutFileMsgBySid(const QString& sid) const;
    // Own sends first; within a list the last match wins.
    FileMsgPtr fileMsgByMsgId(const QString& msgId) const;

    QList<FileMsgPtr>& xmppSingleInFileMsgArray() { return m_singleIn; }
    QList<FileMsgPtr>& xmppGroupInFileMsgArray() { return m_groupIn; }
    QList<FileMsgPtr>& xmppSingleOutMsgArray() { return m_singleOut; }
    QHash<QString, TaskPtr>& getXmppOutFileTransferDic() { return m_outTransfers; }
    QHash<QString, TaskPtr>& getXmppInFileTransferDic() { return m_inTransfers; }
    QHash<QString, std::shared_ptr<XMLElement>>& getXmppInFileSocktsIQDic() { return m_offerIqs; }
    // Uploads by message id ("%ld"), downloads by file address.
    QHash<QString, TaskPtr>& afnOutgoingDic() { return m_uploadTasks; }
    QHash<QString, TaskPtr>& afnInComingDic() { return m_downloadTasks; }

    // Files chosen for a peer, sent when his chat page opens.
    void addForwardingfilePathWithPath(const QString& path, const QString& userJid);
    QStringList getForwardingFileDicWithJid(const QString& userJid) const;
    void removeForwardingFileDicWithJid(const QString& userJid);

    // Asked before quitting.
    bool isHasInComingFile() const;
    bool isHasOutGoingFile() const;
    // At sign-out: cancels every transfer and HTTP operation, then forgets them. The file
    // lists stay.
    void removeAllFileArray();

    // ---- Online (peer-to-peer) transfers -------------------------------------------------------
    using OutTransferPtr = std::shared_ptr<XMPPSocksOutgoingFileTransfer>;
    using InTransferPtr = std::shared_ptr<XMPPSocksIncomingFileTransfer>;
    using XMLPtr = std::shared_ptr<XMLElement>;
    using OnlineProgress =
        std::function<void(const OutTransferPtr&, const QString& speed, double progress)>;
    using OnlineSuccess = std::function<void(const OutTransferPtr&)>;
    using OnlineFailure = std::function<void(const OutTransferPtr&, const Error& error)>;
    using InAccept = std::function<void(const InTransferPtr&, const XMLPtr& offer)>;
    using InProgress = std::function<void(const InTransferPtr&, double progress, double speed)>;
    using InSuccess = std::function<void(const QString& fileName, const InTransferPtr&)>;
    using InFailure = std::function<void(const InTransferPtr&, const Error& error)>;
    using SignalDone = std::function<void(const std::shared_ptr<XmppRequest>&, bool ok)>;

    // The stream whose inbound IQs carry offers and signals; none detaches.
    void setOnlineStream(XMPPStream* stream);
    XMPPStream* onlineStream() const { return m_onlineStream; }
    QString myJID() const;
    // Main queue. Returns whether the IQ was an offer, a signal, a host list or a refusal taken
    // here.
    bool xmppStreamDidReceiveIQ(const XMLPtr& iq);
    static bool isSIOfferIQ(const XMLPtr& iq);
    static bool isTURNRequest(const XMLPtr& iq);
    static bool isRejectSocket(const XMLPtr& iq);

    // Starts an online send of the file at `path` to the full JID `jid`. A start the transfer
    // refuses reaches `failure` and registers nothing.
    void fileSocks5OutgoingWithPath(const QString& path, const QString& fileName,
                                    const QString& jid, const QString& msgID, const QString& sid,
                                    OnlineProgress progress, OnlineSuccess success,
                                    OnlineFailure failure);
    // "cancelsend" or "switchsend" about the message's online send; nothing without one.
    void sendCancelOrSwitch(const QString& signal, const FileMsgPtr& msg, SignalDone block);
    void setInComingFileManager(const XMLPtr& iq);
    InTransferPtr fileSocks5InComingTag(qint64 tag, InAccept accept, InProgress progress,
                                        InSuccess success, InFailure failure);
    void cancelOutSingleOnLineMsg(const FileMsgPtr& msg);
    void cancelInSingleOnLineMsg(const FileMsgPtr& msg);
    void removeFileMsg(const FileMsgPtr& msg);
    void networkBroken();
    // Where received files are written while they arrive (the download folder by default).
    void setReceiveFolderForTesting(const QString& folder) { m_receiveFolder = folder; }

    NRFileManager(const NRFileManager&) = delete;
    NRFileManager& operator=(const NRFileManager&) = delete;

private:
    class OnlineModule;
    class OnlineDelegate;
    struct InHandlers
    {
        InAccept accept;
        InProgress progress;
        InSuccess success;
        InFailure failure;
    };
    struct OutHandlers
    {
        OnlineProgress progress;
        OnlineSuccess success;
        OnlineFailure failure;
    };
    void handleOffer(const XMLPtr& iq);
    void handleCancel(const XMLPtr& iq);
    void handleSwitch(const XMLPtr& iq);
    void receiveSucceeded(const InTransferPtr& transfer, const QString& path, const QString& name);
    void receiveFailed(const InTransferPtr& transfer, const Error& error);
    void receiveProgress(const InTransferPtr& transfer, double progress, double speed);
    void sendProgress(const OutTransferPtr& transfer, double progress, double speed);
    void sendSucceeded(const OutTransferPtr& transfer);
    void sendFailed(const OutTransferPtr& transfer, const Error& error);
    InTransferPtr inTransfer(const QString& sid) const;
    OutTransferPtr outTransfer(const QString& sid) const;
    // The remembered offer of `sid` when `from` is the one who made it.
    bool isFromOfferSender(const QString& sid, const QString& from) const;

    // Forgets a finished operation, unless a newer one took its place in the table.
    static void forgetOperation(QHash<QString, TaskPtr>& table, const QString& key,
                                const TaskPtr& operation);
    NRFileManager();
    ~NRFileManager();

    std::unique_ptr<HttpClient> m_uploads;
    std::unique_ptr<HttpClient> m_transfers; // offline files, both ways
    NRFileManagerDelegate* m_delegate = nullptr;
    QList<FileMsgPtr> m_singleIn;
    QList<FileMsgPtr> m_groupIn;
    QList<FileMsgPtr> m_singleOut;
    QHash<QString, TaskPtr> m_outTransfers;
    QHash<QString, TaskPtr> m_inTransfers;
    QHash<QString, std::shared_ptr<XMLElement>> m_offerIqs;
    QHash<QString, TaskPtr> m_uploadTasks;
    QHash<QString, TaskPtr> m_downloadTasks;
    QStringList m_fileSwitchArray;
    QHash<QString, QStringList> m_forwardingFileDic;
    // Online transfers.
    XMPPStream* m_onlineStream = nullptr;
    OnlineModule* m_onlineModule = nullptr; // the manager is never destroyed
    OnlineDelegate* m_onlineDelegate = nullptr;
    QHash<const void*, InHandlers> m_inHandlers;
    QHash<const void*, OutHandlers> m_outHandlers;
    QString m_receiveFolder;
};
