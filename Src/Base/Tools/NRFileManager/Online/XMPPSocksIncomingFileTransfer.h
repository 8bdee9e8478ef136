#pragma once

#include "Base/Tools/Connection/MulticastDelegate.h"
#include "Base/Tools/NRFileManager/Online/XMPPSocksFileTransfer.h"

#include <QtCore/QList>
#include <mutex>

class QFile;
class QTcpSocket;
class Socks5ClientSession;
class XMPPSocksIncomingFileTransfer;
using XMPPSocksIncomingFileTransferPtr = std::shared_ptr<XMPPSocksIncomingFileTransfer>;

// Reports of a receiving transfer, each on the queue its delegate was added with.
class XMPPSocksIncomingFileTransferDelegate
{
public:
    virtual ~XMPPSocksIncomingFileTransferDelegate() = default;
    virtual void XMPPSocksIncomingFileTransferDidFail(const XMPPSocksIncomingFileTransferPtr&,
                                                      const Error&)
    {}
    virtual void
    XMPPSocksIncomingFileTransferDidReceiveSIOffer(const XMPPSocksIncomingFileTransferPtr&,
                                                   const XMLElementPtr& /*offer*/)
    {}
    // The whole file is in `path`, a file of its own in the receive folder; the delegate moves
    // it where it belongs. `name` is the offer's name, as the peer wrote it.
    virtual void XMPPSocksIncomingFileTransferDidSucceed(const XMPPSocksIncomingFileTransferPtr&,
                                                         const QString& /*path*/,
                                                         const QString& /*name*/)
    {}
    virtual void XMPPSocksIncomingFileTransferReadProgress(const XMPPSocksIncomingFileTransferPtr&,
                                                           double /*progress*/, double /*speed*/)
    {}
};

// Receives one file offered online: the acceptance, the connection to a stream host the sender
// listed, the bytes into a file of its own (never into memory), or in-band blocks.
class XMPPSocksIncomingFileTransfer : public XMPPSocksFileTransfer
{
public:
    static const QString ErrorDomain; // "XMPPSocksIncomingFileTransferErrorDomain"
    enum State { Idle = 0, OfferKnown = 2, Connecting = 3, Connected = 4 };
    // The largest file taken online; larger or unreadable sizes are refused.
    static constexpr qint64 MaximumSize = 2147483648LL;

    static XMPPSocksIncomingFileTransferPtr create(DispatchQueue* queue = nullptr);
    static DispatchQueue& receivingQueue();
    ~XMPPSocksIncomingFileTransfer() override;

    void addDelegate(XMPPSocksIncomingFileTransferDelegate* delegate, DispatchQueue* queue);
    void removeDelegate(XMPPSocksIncomingFileTransferDelegate* delegate);

    bool autoAcceptFileTransfers() const { return m_autoAccept; }
    void setAutoAcceptFileTransfers(bool value) { m_autoAccept = value; }
    // Where the file is written while it arrives; the download folder by default.
    void setReceiveFolder(const QString& folder) { m_folder = folder; }

    // The offer's file size when it is a decimal number from 0 to MaximumSize.
    static bool offerSize(const XMLElementPtr& offer, qint64* size);
    static bool isSIOfferIQ(const XMLElementPtr& iq);
    static bool isDiscoInfoIQ(const XMLElementPtr& iq);
    static bool isIBBOpenRequestIQ(const XMLElementPtr& iq);
    static bool isIBBDataIQ(const XMLElementPtr& iq);
    bool isStreamhostsListIQ(const XMLElementPtr& iq) const;

    void setFileElement(const XMLElementPtr& offer);
    void acceptSIOffer(const XMLElementPtr& offer);
    void sendSIOfferAcceptance(const XMLElementPtr& offer);
    // Only a list from the offer's sender, after the acceptance, is acted on.
    void attemptStreamhostsConnection(const XMLElementPtr& list);
    // Refuses the offer remembered by the file-transfer manager under `sid`.
    void rejectItemNotFoundSid(const QString& sid);
    // Refuses `offer` (error 404 "cancel" with "forbidden").
    void rejectOffer(const XMLElementPtr& offer);

    void sendIdentity(const XMLElementPtr& query);
    void sendIBBAcceptance(const XMLElementPtr& open);
    void processReceivedIBBDataIQ(const XMLElementPtr& data);
    void resetIBBTimer(double seconds);
    void cancelIBBTimer();

    int state() const { return m_state.load(); }
    QString senderJID() const;
    QString receivedFileName() const;
    qint64 totalSize() const { return m_totalSize.load(); }
    qint64 receivedSize() const { return m_received.load(); }
    // 0 to 1 of the file read so far; NaN while no read is under way.
    double getReadProgress() const;

    void cleanUp();
    void cancel() override { cleanUp(); }

private:
    explicit XMPPSocksIncomingFileTransfer(DispatchQueue* queue);
    XMPPSocksIncomingFileTransferPtr self();
    void readOffer(const XMLElementPtr& offer);
    void tryHost(int index);
    void refuseStreamhosts(const XMLElementPtr& list);
    void sendStreamhostUsed();
    void beginReading(QTcpSocket* socket);
    void readAvailable();
    bool openPartFile();
    bool appendToFile(const QByteArray& bytes);
    void startTimer();
    void pauseTimer();
    void tick();
    void transferSuccess();
    void failWithReason(const QString& reason, const Error& error = {});
    void refuseIBBOpen(const XMLElementPtr& open);
    void dropConnection();
    XMLElementPtr result(const XMLElementPtr& request) const;

    MulticastDelegate<XMPPSocksIncomingFileTransferDelegate> m_delegates;
    bool m_autoAccept = false;
    QString m_folder;
    std::atomic<int> m_state{Idle};
    bool m_accepted = false;
    // The offer was refused: nothing more of it is taken, in-band or otherwise.
    std::atomic<bool> m_refused{false};
    mutable std::mutex m_mutex; // guards the texts read from other threads
    QString m_sender;
    QString m_fileName;
    QString m_listId;
    QString m_usedHost;
    QList<XMLElementPtr> m_hosts;
    std::atomic<qint64> m_totalSize{0};
    std::atomic<qint64> m_received{0};
    std::atomic<bool> m_reading{false};
    Socks5ClientSession* m_session = nullptr;
    QTcpSocket* m_socket = nullptr;
    QFile* m_file = nullptr;
    QString m_partPath;
    QTimer* m_progressTimer = nullptr;
    QTimer* m_inactivity = nullptr;
    QTimer* m_ibbTimer = nullptr;
    double m_lastProgress = 0;
};
