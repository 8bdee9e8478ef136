#pragma once

#include "Platform/Signal.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppMessage;
class NBSessionItem;
class NBUserAgent;
class PlaySoundOrShake;
using AppMessagePtr = std::shared_ptr<AppMessage>;
using NBSessionItemPtr = std::shared_ptr<NBSessionItem>;

// How `nbSessionsArray` changed: one entry moved (from -1: inserted; to -1: removed; equal:
// changed in place), or the whole list was replaced.
struct NBSessionListChange
{
    enum Kind { Reset, Moved };
    Kind kind = Reset;
    qsizetype from = -1;
    qsizetype to = -1;
};

// The conversation list: every conversation by key, the same in list order, the open one, and
// the rules by which incoming traffic changes them. Main thread only; the event handlers move
// there themselves.
class NBSessionMgr
{
public:
    using SendHandle = std::function<void(bool ok, const AppMessagePtr& reply)>;
    // Hands a message to the user agent; the handle gets the server's copy on success.
    using MessageSender = std::function<void(const AppMessagePtr& message, SendHandle handle)>;

    static NBSessionMgr& defaultMgr();
    // The one entry of every service account.
    static QString serviceCenterJid() { return QStringLiteral("ServiceCenteJid"); }
    // The conversation key of a message.
    static QString sessionKeyOfMessage(const AppMessage& message);

    void loadData();
    // Full re-sort.
    void changeDataSource();
    void checkSecondLevelPage();
    NBSessionItemPtr getSessionWithMsg(const AppMessagePtr& message);
    NBSessionItemPtr getSessionWithSID(const QString& key) const;
    qint64 getSessionIndex(const QString& key) const;
    quint64 temporarySetToTop(const QString& key);
    void setSessionToTop(const QString& key);
    void cancelSessionToTop(const QString& key);
    void setCurrentSessionId(const QString& key);
    void deleteSessionWithId(const QString& key);
    void updateMsgwithNBId(const QString& key, const AppMessagePtr& message);
    // The newest message of a conversation, fetched after it was missed: the conversation's last
    // message, and unless it is open the server's unread count.
    // `stillOwed`, when given, is asked on the main thread just before the list takes the
    // message: a conversation removed meanwhile is not made again.
    void takeRepairedNewest(const AppMessagePtr& message, quint64 unread,
                            std::function<bool()> stillOwed = {});
    void updateSessionWithNbId(const QString& key, const QString& draft, double draftTime);
    void sendMsg(const AppMessagePtr& message, const QString& jid, SendHandle handle);

    // Event rules.
    void onReviceveP2PMsg(const AppMessagePtr& message);
    void onRecievePcSyncP2PMsg(const AppMessagePtr& message);
    void onRecievePcSyncGroupMsg(const AppMessagePtr& message);
    void onRecieveGroupMsg(const AppMessagePtr& message);
    void onRecieveNotifyMsg(const AppMessagePtr& message);
    void onReviceveServiceMsg(const AppMessagePtr& message);
    void onRecievePcSyncServiceMsg(const AppMessagePtr& message);
    void onSessionRegister(const QString& key);
    void recallMsg(const AppMessagePtr& hint);
    void playMsgSoundOrShake(const PlaySoundOrShake& player);
    // Follows the recall hints of a stream.
    void subscribeRecall(Signal<AppMessagePtr> racallCommandSignal);
    // Follows the user agent's streams, which carry each message once it is stored and its
    // users are known, in place of the session manager's own. Later calls change nothing.
    void subscribeUserAgent(NBUserAgent& agent);

    const QList<NBSessionItemPtr>& nbSessionsArray() const { return m_sessionsArray; }
    Signal<NBSessionListChange> nbSessionsArrayChanged() const { return m_arrayChanged.signal(); }
    NBSessionItemPtr currentSessionItem() const { return m_currentSessionItem; }
    // None while no conversation is shown: its messages count as unread again.
    void setCurrentSessionItem(NBSessionItemPtr item) { m_currentSessionItem = std::move(item); }
    const PlaySoundOrShake& playNotice() const { return *m_playNotice; }

    const MessageSender& messageSender() const { return m_sender; }
    void setMessageSender(MessageSender sender);

    // Whole-list sorts since the process started; one message moves one entry instead.
    quint64 fullSortCount() const { return m_fullSorts; }

    NBSessionMgr(const NBSessionMgr&) = delete;
    NBSessionMgr& operator=(const NBSessionMgr&) = delete;

private:
    NBSessionMgr();
    ~NBSessionMgr();

    // Runs `rule` on the main thread: at once when already there.
    static void onMain(std::function<void()> rule);
    NBSessionItemPtr makeItem(const AppMessagePtr& message);
    // Re-places one changed entry.
    void resort(const NBSessionItemPtr& item);
    void upsert(const NBSessionItemPtr& item);
    bool isOpen(const AppMessage& message) const;
    void closingPosts(const NBSessionItemPtr& item, const AppMessagePtr& message);
    void postRefreshBadge();
    void postRefreshBadgeLater();
    void applyCopy(const NBSessionItemPtr& item, const AppMessagePtr& message);
    void setSessionsArray(QList<NBSessionItemPtr> array);

    std::optional<QHash<QString, NBSessionItemPtr>> m_sessions;
    QList<NBSessionItemPtr> m_sessionsArray;
    Subject<NBSessionListChange> m_arrayChanged;
    NBSessionItemPtr m_currentSessionItem;
    std::unique_ptr<PlaySoundOrShake> m_playNotice;
    MessageSender m_sender;
    std::vector<Disposable> m_subscriptions;
    std::vector<Disposable> m_streamSubscriptions;
    bool m_followsUserAgent = false;
    quint64 m_fullSorts = 0;
};
