#pragma once

// The stream's private state and the helpers its source files share; one class, several files.
#include "Base/Tools/Connection/MulticastDelegate.h"
#include "Base/Tools/Connection/XMPPElementReceipt.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/Connection/XMPPStreamDelegate.h"
#include "Base/Tools/Connection/XMPPStreamFilterQueue.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Error.h"
#include "Platform/XMLStreamParser.h"

#include <QtCore/QHash>
#include <QtCore/QVariant>
#include <array>
#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

class QTcpSocket;
class QTimer;

namespace XMPPStreamInternal {

constexpr int MaxFullExchangesPerConnection = 2;
constexpr int FlushLimitMs = 1500;

Error streamError(qint64 code, const QString& text);
QString keychainValue(const QString& account);
void setKeychainValue(const QString& account, const QString& value);
// Every change makes the settings file be written out, so values already in place are left.
void storeDefault(const QString& key, const QVariant& value);
void removeDefault(const QString& key);
QString bareJid(const QString& jid);
QString domainOf(const QString& jid);

} // namespace XMPPStreamInternal

struct XMPPStream::Private : std::enable_shared_from_this<Private>
{
    XMPPStream* q = nullptr;
    MulticastDelegate<XMPPStreamDelegate> delegates;
    std::unique_ptr<NBSRVLoadBalancing> srv;

    // Owned by `queue`.
    QTcpSocket* socket = nullptr;
    QTimer* connectTimer = nullptr;
    QTimer* readTimer = nullptr;
    QTimer* keepAliveTimer = nullptr;
    std::unique_ptr<XMLStreamParser> parser;
    std::vector<XMPPModule*> modules;
    // Delegates given to the modules of a class, by the class's exact name.
    QHash<QString, std::vector<std::pair<XMPPModuleDelegate*, DispatchQueue*>>> autoDelegateDict;
    QHash<QString, int> customElementNames;
    // Receipts whose write has not completed, oldest first; each knows the connection it was
    // written on and where its element ends in what that connection was handed.
    struct PendingReceipt
    {
        XMPPElementReceiptPtr receipt;
        quint64 connection = 0;
        // -1 while the element is still in a filter chain.
        qint64 endOffset = -1;
    };
    std::deque<PendingReceipt> receipts;
    quint64 connection = 0;
    qint64 connectionBytesQueued = 0;
    qint64 connectionBytesWritten = 0;
    // Made when a delegate first filters; they hold stanzas in order from then on. Destroyed after
    // `queue`, so that what they still run finds the stream gone.
    std::shared_ptr<XMPPStreamFilterQueue> willReceiveStanzaQueue;
    std::array<std::shared_ptr<XMPPStreamFilterQueue>, 3> willSendQueues;
    std::shared_ptr<NBServerInfo> serverInfo;
    quint64 serverIndex = 0;
    bool requestServerFlag = false;
    Error parserError;
    XMLElementPtr myPresence;
    double lastSendReceiveTime = 0;
    int fullExchanges = 0;
    int connectTimeoutMs = 5000;
    int loginReadMs = 10000;
    int keepAliveCheckMs = 0;
    bool stanzasNeedAuthentication = false;
    // Set when the stream is destroyed; work still queued then does nothing.
    bool gone = false;
    // Changes whenever the login cache is cleared, so a login that began before does not store it
    // again.
    std::atomic<quint64> cacheGeneration{0};
    quint64 loginGeneration = 0;

    std::atomic<qint64> state{StateDisconnected};
    std::atomic<bool> authenticated{false};
    std::atomic<bool> clientDisconnect{false};
    std::atomic<quint64> bytesSent{0};
    std::atomic<quint64> bytesReceived{0};
    std::atomic<qint64> lastReceiveMs{0};
    std::atomic<double> keepAliveInterval{300.0};

    mutable std::mutex mutex;
    QString userName, passWord, loginToken, loginSequence, deviceToken, fileDomain, myJID;

    // Last, so that it stops first: what it still runs finds every other member in place.
    mutable DispatchQueue queue{QStringLiteral("xmpp")};

    // Queued work; nothing once the stream is gone.
    void post(std::function<void()> work)
    {
        queue.async([this, work = std::move(work)] {
            if (!gone)
                work();
        });
    }
    template <typename F> void waits(F&& work) const
    {
        if (queue.isCurrent())
            work();
        else
            queue.sync(std::forward<F>(work));
    }
    QString field(const QString Private::*member) const
    {
        std::lock_guard lock(mutex);
        return this->*member;
    }
    void setField(QString Private::*member, const QString& value)
    {
        std::lock_guard lock(mutex);
        this->*member = value;
    }
    void notify(const std::function<void(XMPPStreamDelegate*)>& call) const
    {
        delegates.invoke(call);
    }

    bool connect(Error* error);
    void startRequestServer();
    void applyServerInfo(std::shared_ptr<NBServerInfo> info);
    void walk();
    void openSocket(const QString& host, quint16 port);
    void closeSocket(const Error& error, bool flush = false);
    void handleDisconnect(const Error& socketError);
    void onConnected();
    void onData(const QByteArray& data);
    void classify(const XMLElementPtr& element);
    void deliver(const XMLElementPtr& element);
    void receiveStanza(const XMLElementPtr& stanza);
    void continueReceive(const XMLElementPtr& stanza);
    void receiveIQ(const XMLElementPtr& iq);
    void send(const XMLElementPtr& element, const XMPPElementReceiptPtr& receipt = nullptr);
    void writeElement(const XMLElementPtr& element, const XMPPElementReceiptPtr& receipt);
    void failToSend(const XMLElementPtr& element);
    void receiptWritten(qint64 bytes);
    void dropReceipt(const XMPPElementReceiptPtr& receipt);
    // Every receipt still pending fails (a full disconnect, the stream's end).
    void failReceipts();
    bool write(const QByteArray& bytes);
    void armLoginRead();
    void setupKeepAliveTimer();
    void keepAlive();

    bool authenticate(const QString& password, Error* error);
    void clearUserCache();
    void forgetStoredLogin();
    bool cacheClearedSinceLoginBegan() const;
    void refuse(const XMLElementPtr& element);
    void startRequestToken();
    void startAuthenticate();
    void handleTokenData(const XMLElementPtr& element);
    void handleAuth(const XMLElementPtr& element);
};
