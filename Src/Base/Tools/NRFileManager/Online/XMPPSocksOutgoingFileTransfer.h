#pragma once

#include "Base/Tools/Connection/MulticastDelegate.h"
#include "Base/Tools/NRFileManager/Online/XMPPSocksFileTransfer.h"

#include <QtCore/QList>
#include <functional>
#include <optional>

class QFile;
class QTcpServer;
class QTcpSocket;
class Socks5ClientSession;
class Socks5ServerSession;
class XMPPSocksOutgoingFileTransfer;
using XMPPSocksOutgoingFileTransferPtr = std::shared_ptr<XMPPSocksOutgoingFileTransfer>;

// Reports of a sending transfer, each on the queue its delegate was added with.
class XMPPSocksOutgoingFileTransferDelegate
{
public:
    virtual ~XMPPSocksOutgoingFileTransferDelegate() = default;
    virtual void xmppSocksOutgoingFileTransferReadProgress(const XMPPSocksOutgoingFileTransferPtr&,
                                                           double /*progress*/, double /*speed*/)
    {}
    virtual void xmppSocksOutgoingFileTransferDidFail(const XMPPSocksOutgoingFileTransferPtr&,
                                                      const Error&)
    {}
    virtual void xmppSocksOutgoingFileTransferDidSucceed(const XMPPSocksOutgoingFileTransferPtr&) {}
    virtual void xmppSocksOutgoingFileTransferIBBClosed(const XMPPSocksOutgoingFileTransferPtr&) {}
};

// Sends one file to one online peer: the offer, then the bytes over a direct SOCKS5 connection,
// through the proxy the peer chose, or in-band. The file is read from disk piece by piece.
class XMPPSocksOutgoingFileTransfer : public XMPPSocksFileTransfer
{
public:
    static const QString ErrorDomain; // "XMPPSocksOutgoingFileTransferErrorDomain"
    enum State { Idle = 0, Started = 1, DirectReplied = 2, ConnectingProxy = 3, Finished = 4 };

    // `queue` must be serial; the transfer's steps, answers, sockets and timers run on it.
    static XMPPSocksOutgoingFileTransferPtr create(DispatchQueue* queue, const QString& sid);
    // The shared serial queue of sending transfers.
    static DispatchQueue& sendingQueue();
    ~XMPPSocksOutgoingFileTransfer() override;

    void addDelegate(XMPPSocksOutgoingFileTransferDelegate* delegate, DispatchQueue* queue);
    void removeDelegate(XMPPSocksOutgoingFileTransferDelegate* delegate);

    // Offers the file at `path` under `name` (the path's file name when empty) to `recipient`
    // (a full JID). Returns false with the reason in `error` when the transfer cannot start.
    bool sendFile(const QString& path, const QString& name, const QString& recipient,
                  const QString& description, Error* error);

    QString outgoingFilePath() const { return m_path; }
    QString outgoingFileName() const { return m_name; }
    QString outgoingFileDescription() const { return m_description; }
    QString recipientJID() const { return m_recipient; }
    bool shouldGenerateRandomName() const { return m_randomName; }
    void setShouldGenerateRandomName(bool value) { m_randomName = value; }
    int blockSize() const { return m_blockSize; }
    void setBlockSize(int size) { m_blockSize = size; }
    int state() const { return m_state.load(); }

    // The host offered as the own stream host; by default the first address of an interface
    // that is up (IPv4 first).
    void setLocalAddress(const QString& address) { m_localAddressOverride = address; }
    // The service's proxies offered after the own host; by default the application centre's.
    void setProxyStreamHosts(const QList<XMLElementPtr>& hosts) { m_proxyOverride = hosts; }

    // 0 to 1 of the direct connection's write; NaN while nothing is written; 0 without one.
    double getWriteProgress() const;
    double getReadProgress() const { return getWriteProgress(); }

    static Error localErrorWithMessage(const QString& message, qint64 code = -1);
    static QString getIPAddress(bool preferIPv4);
    static quint16 getRandomPort();

    void cleanUp();
    void cancel() override { cleanUp(); }

    // Discovery. The first asks the recipient for its features and sends the offer when it has
    // stream initiation and the file-transfer profile; the others find the service's proxies and
    // send the stream-host list with the first host each names.
    void queryRecipientDiscoInfo();
    void queryProxyDiscoItems();
    void queryProxyDiscoInfoWithJID(const QString& jid);
    void queryProxyAddressWithJID(const QString& jid);

private:
    explicit XMPPSocksOutgoingFileTransfer(DispatchQueue* queue);

    XMPPSocksOutgoingFileTransferPtr self();
    void start();
    void querySIOffer();
    using AnswerMember = void (XMPPSocksOutgoingFileTransfer::*)(const XMLElementPtr& answer);
    // sendTracked with the answer handed to `member` while the transfer lives.
    void sendTrackedTo(const XMLElementPtr& iq, int timeoutMs, AnswerMember member);
    void handleSIOfferAnswer(const XMLElementPtr& answer);
    void collectStreamHosts();
    void sendStreamHostsAndWaitForConnection();
    void handleStreamhostsAnswer(const XMLElementPtr& answer);
    void acceptConnection();
    void connectToProxy(const XMLElementPtr& host);
    void sendActivation();
    void maybeWriteThroughProxy();
    void startWriting(QTcpSocket* socket, bool direct);
    void pump();
    void startTimer();
    void pauseTimer();
    void tick();
    void transferSuccess();
    void failWithReason(const QString& reason, const Error& error = {});
    void dropSockets(bool graceful);
    // In-band.
    void beginIBBTransfer();
    void handleIBBOpenAnswer(const XMLElementPtr& answer);
    void sendIBBData();
    void handleIBBDataAnswer(const XMLElementPtr& answer);
    void closeIBB();
    QString base64Slice(qint64 offset, qint64 count);
    XMLElementPtr discoRequest(const QString& to, const QString& xmlns);
    // One step of the proxy discovery: no answer or an error answer fails the transfer with its
    // text; otherwise the answer and its query (null when missing) go to the next step.
    using ProxyDiscoveryStep = std::function<void(
        XMPPSocksOutgoingFileTransfer&, const XMLElementPtr& answer, const XMLElementPtr& query)>;
    void sendProxyDiscovery(const QString& jid, const QString& xmlns, const QString& timeoutText,
                            const QString& errorText, ProxyDiscoveryStep next);
    void failWithErrorElement(const XMLElementPtr& error);
    XMLElementPtr ibbRequest(const QString& name);
    QString hash() const;

    MulticastDelegate<XMPPSocksOutgoingFileTransferDelegate> m_delegates;
    QString m_path;
    QString m_name;
    QString m_offeredName;
    QString m_recipient;
    QString m_description;
    bool m_randomName = false;
    int m_blockSize = 4096;
    std::atomic<int> m_state{Idle};
    qint64 m_fileSize = 0;
    std::optional<QString> m_localAddressOverride;
    std::optional<QList<XMLElementPtr>> m_proxyOverride;
    QString m_localAddress;
    quint16 m_localPort = 0;
    QList<XMLElementPtr> m_streamHosts;
    QTcpServer* m_listener = nullptr;
    QList<Socks5ServerSession*> m_pending;
    QTcpSocket* m_direct = nullptr;
    bool m_directChosen = false;
    QString m_proxyJID;
    Socks5ClientSession* m_proxySession = nullptr;
    bool m_proxyActivated = false;
    bool m_proxyReady = false;
    QTcpSocket* m_writing = nullptr;
    bool m_writingDirect = false;
    QFile* m_file = nullptr;
    std::atomic<qint64> m_written{0};
    std::atomic<bool> m_writeUnderWay{false};
    QTimer* m_progressTimer = nullptr;
    QTimer* m_inactivity = nullptr;
    double m_lastProgress = 0;
    // In-band: sizes count Base64 characters.
    qint64 m_ibbTotal = 0;
    qint64 m_ibbSent = 0;
    qint32 m_nextSeq = 0;
};
