#pragma once

#include "Message/Main/ViewModel/NBChatViewBaseModel.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <vector>

class NBChatFileMsg;
class NBChatMsgViewModelDelegate;
class XMLElement;

// The model of a one-to-one, group or service-account chat: follows the session manager's
// streams for its peer, keeps its records in the message table, and decides how each chosen
// file travels (an online offer, an upload to the file server, or a hint).
class NBChatMsgViewModel : public NBChatViewBaseModel, public NBChatViewModelBaseDelegate
{
public:
    static constexpr qint64 kMaxFileSize = 2147483648LL;
    static constexpr qint64 kOfflineFileLimit = 52428800LL;

    explicit NBChatMsgViewModel(const AppUserPtr& chatUser);
    ~NBChatMsgViewModel() override;

    void setUpMsgSignal() override;
    void disposableMsgSignal() override;
    MessageQuery fetchMsgListWithUserId(const QString& jid, qint64 startNum, int num) override;
    void addOrUpdateMessageInDB(const AppMessagePtr& message) override;
    void addOrUpdateForwardMessageInDB(const AppMessagePtr& message) override;
    void updateDBMsgId(const AppMessagePtr& message) override;
    MessageQuery loadUnReadMsgFromLocal(const QString& jid, qint64 firstUnreadMsgID) override;
    MessageQuery fetchMsgRangeWithUserId(const QString& jid, qint64 upper, qint64 lower) override;
    ListQuery getAllImagesWithJid(const QString& jid) override;
    using NBChatViewBaseModel::loadUnReadMsgFromLocal;

    // Files chosen for sending: file paths or "file:" addresses.
    void sendFileMsg(const QStringList& entries);
    // A presence arrived ("Notification_isPcOrMacOnLine").
    void sendFileMessage(const std::shared_ptr<XMLElement>& presence);
    void sendFileMsgIsOnlineResource(const QString& entry, bool online, const QString& resource);
    void uploadOffLineFileMessage(const std::shared_ptr<NBChatFileMsg>& message);
    void setChatDelegate(NBChatMsgViewModelDelegate* delegate) { m_chatDelegate = delegate; }
    NBChatMsgViewModelDelegate* chatDelegate() const { return m_chatDelegate; }
    void loadSearchData();

    // How long chosen files wait for the peer's presence before they are decided as for a
    // peer whose desktop client is offline.
    int presenceWaitMs = 5000;

private:
    void decideWaitingFiles(bool online, const QString& resource);
    void showHint(const QString& text);
    void makeLastMessage(const AppMessagePtr& message);

    NBChatMsgViewModelDelegate* m_chatDelegate = nullptr;
    std::vector<Disposable> m_subscriptions;
    quint64 m_presenceObserver = 0;
    quint64 m_fileWait = 0;
};
