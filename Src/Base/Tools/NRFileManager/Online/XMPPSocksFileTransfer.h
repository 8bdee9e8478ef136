#pragma once

#include "Base/Tools/Connection/XMPPModule.h"
#include "Base/Tools/NRFileManager/NRFileTask.h"
#include "Platform/Error.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <functional>
#include <memory>

class DispatchQueue;
class QTimer;

// What both online transfers share: the stream module on the transfer's serial queue, the ids,
// the method switches and the tracker of requests awaiting answers.
class XMPPSocksFileTransfer : public XMPPModule,
                              public NRFileTask,
                              public std::enable_shared_from_this<XMPPSocksFileTransfer>
{
public:
    enum StreamMethod : quint8 { MethodSOCKS5 = 1, MethodIBB = 2 };

    // Time limits of the connections, in milliseconds. Tests shorten them.
    struct Limits
    {
        int connectMs = 5000;     // per stream host
        int handshakeMs = 20000;  // every step of a SOCKS5 exchange
        int inactivityMs = 60000; // no byte moved during the data phase
        int requestMs = 60000;    // answer to a request IQ
        int ibbInactivityMs = 20000;
    };

    explicit XMPPSocksFileTransfer(DispatchQueue* queue);
    ~XMPPSocksFileTransfer() override;

    QString sid() const;
    void setSid(const QString& sid);
    QString msgId() const;
    void setMsgId(const QString& msgId);
    bool disableDirectTransfers() const { return m_disableDirect; }
    void setDisableDirectTransfers(bool value) { m_disableDirect = value; }
    bool disableSOCKS5() const { return m_disableSOCKS5; }
    void setDisableSOCKS5(bool value) { m_disableSOCKS5 = value; }
    bool disableIBB() const { return m_disableIBB; }
    void setDisableIBB(bool value) { m_disableIBB = value; }
    qint64 tag() const { return m_tag; }
    void setTag(qint64 tag) { m_tag = tag; }
    quint8 streamMethods() const { return m_streamMethods; }

    Limits limits() const { return m_limits; }
    void setLimits(const Limits& limits) { m_limits = limits; }

    DispatchQueue& transferQueue() const { return *moduleQueue(); }

    // XEP-0065 destination address: lower-case hex SHA-1 of sid, initiator and target full JIDs.
    static QString sha1Hash(const QString& sid, const QString& initiator, const QString& target);

    // Answers to tracked requests; other IQs are not claimed.
    bool xmppStreamDidReceiveIQ(XMPPStream* stream, const XMLElementPtr& iq) override;
    void xmppStreamDidDisconnect(XMPPStream* stream, const Error& error) override;

protected:
    using AnswerHandler = std::function<void(const XMLElementPtr& answer)>;

    // Runs `work` on the transfer queue: at once when already there, else queued. Nothing runs
    // once the transfer is gone.
    void perform(std::function<void()> work);
    // Sends and tracks a request; `handler` gets the answer, or none after `timeoutMs` (no limit
    // when negative). Transfer queue only.
    void sendTracked(const XMLElementPtr& iq, int timeoutMs, AnswerHandler handler);
    void send(const XMLElementPtr& iq);
    // Forgets every tracked request without calling its handler. Transfer queue only.
    void clearTracked();
    QString ownJID() const;
    QString newStreamId() const;

    template <typename T> std::weak_ptr<T> weakAs()
    {
        return std::static_pointer_cast<T>(shared_from_this());
    }

    quint8 m_streamMethods = 0;

private:
    struct Tracked
    {
        AnswerHandler handler;
        QTimer* timer = nullptr;
        QString to;
    };
    QString m_sid;
    QString m_msgId;
    bool m_disableDirect = false;
    bool m_disableSOCKS5 = false;
    bool m_disableIBB = false;
    qint64 m_tag = 0;
    Limits m_limits;
    QHash<QString, Tracked> m_tracked;
};
