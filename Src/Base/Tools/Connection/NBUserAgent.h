#pragma once

#include "Platform/Signal.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <memory>

class AppMessage;
using AppMessagePtr = std::shared_ptr<AppMessage>;

// Between the session manager's event streams and the conversation layer: stores each inbound
// message, makes the users it names known, and only then republishes it. Sends the
// conversation layer's messages through the session manager's tracked send.
class NBUserAgent
{
public:
    using MessageSubject = Subject<AppMessagePtr>;
    using TextSubject = Subject<QString>;
    // ok true with the server's copy of the message; false with none.
    using SendHandler = std::function<void(bool ok, const AppMessagePtr& reply)>;

    static NBUserAgent& sharedInstance();

    MessageSubject& p2pChatMsgSingal() { return m_p2pChat; }
    MessageSubject& p2pPcSyncChatMsgSingal() { return m_p2pPcSyncChat; }
    // The little helper's messages with the helper's own address, after storing.
    MessageSubject& p2pChatHelperMsgSingal() { return m_p2pChatHelper; }
    MessageSubject& p2pPcSyncChatHelperMsgSingal();
    MessageSubject& groupChatMsgSingal() { return m_groupChat; }
    MessageSubject& groupPcSyncChatMsgSingal() { return m_groupPcSyncChat; }
    MessageSubject& notifyMsgSingal();
    MessageSubject& serviceMsgSingal() { return m_service; }
    MessageSubject& servicePcSyncMsgSingal() { return m_servicePcSync; }
    TextSubject& sessionRegisterSingal();

    void onRecieveP2PMsg(const AppMessagePtr& message);
    void onRecieveP2PPCSyncMsg(const AppMessagePtr& message);
    void onRecieveP2PHelperMsg(const AppMessagePtr& message);
    void onRecieveGroupMsg(const AppMessagePtr& message);
    void onRecieveGroupPCSyncMsg(const AppMessagePtr& message);
    void onRecieveServiceMsg(const AppMessagePtr& message);
    void onRecieveServicePCSyncMsg(const AppMessagePtr& message);
    void onRecieveNotifyMsg(const AppMessagePtr& message);
    void onRecieveErrorMsg(const QString& code);

    void sendMessage(const AppMessagePtr& message, SendHandler block);

    // The helper's messages reach the store and every subscriber from "sec.q"; a message to
    // the helper keeps its users.
    static void normaliseHelperMsg(AppMessage& message);

    NBUserAgent(const NBUserAgent&) = delete;
    NBUserAgent& operator=(const NBUserAgent&) = delete;

private:
    NBUserAgent();
    void linkSignal();
    void onP2P(const AppMessagePtr& message, MessageSubject& republish);
    // One-to-one messages of an inbound burst are stored together, in one transaction, and
    // republished in order once stored; any other kind first stores what waits.
    void burst(bool begins);
    void storeWaiting();
    struct Waiting
    {
        AppMessagePtr message;
        MessageSubject* republish;
        QString peer;
    };
    QList<Waiting> m_waiting;
    void onGroup(const AppMessagePtr& message, bool copy, MessageSubject& republish);

    MessageSubject m_p2pChat;
    MessageSubject m_p2pChatHelper;
    MessageSubject m_groupChat;
    MessageSubject m_p2pPcSyncChat;
    MessageSubject m_groupPcSyncChat;
    MessageSubject m_service;
    MessageSubject m_servicePcSync;
};
