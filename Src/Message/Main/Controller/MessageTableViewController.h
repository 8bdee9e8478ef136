#pragma once

#include "Message/Main/Controller/ChatBaseMessageViewController.h"

#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <functional>

class NBChatFileMsg;
using NBChatFileMsgPtr = std::shared_ptr<NBChatFileMsg>;

// The message list of a one-to-one conversation: pages in history when pulled beyond its top,
// and sends the files that the view model decides to send peer to peer.
class MessageTableViewController : public ChatBaseMessageViewController
{
    Q_OBJECT
public:
    static constexpr int kContinueLoadMs = 3000;

    // Starts a peer-to-peer send of the file at `path` to the full JID `jid`; each report gets
    // the transfer's message id (the decimal text given here). The file manager's online send
    // unless another is set; setting an empty one puts the manager's back.
    struct OnlineTransfer
    {
        std::function<void(const QString& msgId, const QString& speed, double fraction)> progress;
        std::function<void(const QString& msgId)> success;
        std::function<void(const QString& msgId)> failure;
    };
    using OnlineFileSender =
        std::function<void(const QString& path, const QString& fileName, const QString& jid,
                           const QString& msgID, const QString& sid, OnlineTransfer reports)>;

    explicit MessageTableViewController(QWidget* parent = nullptr);
    ~MessageTableViewController() override;

    void loadData(const AppUserPtr& user) override;
    void updataInsertData(const Notification& note);
    void continueLoad();

    void sendFileMessageByFileMessage(const QVariantMap& info) override;
    void sendOnLineFile(const QVariantMap& info);
    // The file message of exactly that class whose id, as decimal text, is `msgId`.
    static NBChatFileMsgPtr findMsg(const QString& msgId, const QList<NBChatFileMsgPtr>& array);

    static void setOnlineFileSender(OnlineFileSender sender);

private:
    quint64 m_pullObserver = 0;
};
