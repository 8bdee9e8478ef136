#pragma once

#include "Message/Main/ViewModel/NBChatViewModelBaseDelegate.h"
#include "Message/Main/ViewModel/NBMixMsgInput.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Signal.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <functional>
#include <memory>
#include <optional>

class AppUser;
class AtObj;
using AppUserPtr = std::shared_ptr<AppUser>;
using AtObjPtr = std::shared_ptr<AtObj>;

// How `msgRecords` changed: `count` records inserted at `index`, the record at `index` replaced
// or removed, or the whole list set.
struct MsgRecordsChange
{
    enum Kind { Inserted, Replaced, Removed, Reset };
    Kind kind = Reset;
    qsizetype index = 0;
    qsizetype count = 0;
};

// The model of one open conversation: its loaded records, newest first, their time bars, and
// the road of every message the user writes from the input to the server's answer. Main thread
// only; the operations that the event streams call move there themselves. A model without a
// delegate loads and stores nothing and only sends (forwarding).
class NBChatViewBaseModel
{
public:
    using ForwardHandle = std::function<void(bool ok, const std::shared_ptr<void>& object)>;

    explicit NBChatViewBaseModel(const AppUserPtr& chatUser);
    virtual ~NBChatViewBaseModel();
    NBChatViewBaseModel(const NBChatViewBaseModel&) = delete;
    NBChatViewBaseModel& operator=(const NBChatViewBaseModel&) = delete;

    AppUserPtr chatUser() const { return m_chatUser; }
    QString msgType;
    const QList<AppMessagePtr>& msgRecords() const { return m_msgRecords; }
    // Replaces the whole list; reported as a setting.
    void setMsgRecords(const QList<AppMessagePtr>& records);
    Signal<MsgRecordsChange> msgRecordsChanged() const { return m_changes.signal(); }
    QDateTime msgDate;
    NBChatViewModelBaseDelegate* delegate() const { return m_delegate; }
    bool isWatchUser = false;
    bool hasInCache = false;
    Subject<AppMessagePtr>& recieveMsgSingal() { return m_recieveMsgSingal; }
    QStringList localFilePathMuArray;
    bool isSendingFile = false;

    // The message type a model of this peer gives its messages; empty for none.
    static QString msgTypeForInfoType(int infoType);

    // Paging: pages of 20 read on the store queue. A load that an older one has not finished is
    // queued behind it; a first page drops whatever older page was still on its way. `loaded`
    // runs on the main thread once the older page is in the list (or there was none).
    void initOriginData(std::function<void()> loaded = {});
    void addOnePageMessage(std::function<void()> loaded = {});
    bool isLoadingPage() const { return m_pageLoads > 0; }
    // Server numbers `lower` to `upper` were stored after the list was read: those that belong
    // among the loaded records (newer than the oldest loaded, or all when no full page is loaded)
    // go in at their places, each block reported as one insertion.
    void mergeStoredRun(qint64 lower, qint64 upper);
    void cleanMsgSignal();

    // Record list changes, run later on the main queue whatever thread calls them.
    void addMessage(const AppMessagePtr& message);
    void upadteMsgRecordArray(const AppMessagePtr& message);
    void deleteMessage(const AppMessagePtr& message);
    void updateFileMsg(const AppMessagePtr& message);
    void addFileMessage(const AppMessagePtr& message);
    void loadUnReadMsgFromLocal(const AppUserPtr& user, qint64 firstUnreadMsgID);
    void setMessageRead(qint64 row);
    // The conversation's pictures, read once; `done` gets them on the main thread.
    void imageArray(std::function<void(const QStringList&)> done);
    void setImageArray(const QStringList& images) { m_imageArray = images; }

    // Time bars.
    void updateShowTime(const QList<AppMessagePtr>& records);
    void updateShowTimeForNewMsg(const AppMessagePtr& message);
    void updateShowTimeForReceiptMsg(const AppMessagePtr& message);
    bool displayTime(const QDateTime& date);

    // Sending.
    void sendMixMsg(const NBMixMsgInput& input, const QStringList& mentionJidArr);
    void sendSMS(const QString& text);
    void reSendMsg(const AppMessagePtr& message);
    void reSendPhotoMsg(const AppMessagePtr& message);
    void forwardMsg(const AppMessagePtr& message, ForwardHandle handle);
    void sessionSendMessage(const AppMessagePtr& message);
    void sendPictureMsg(const AppMessagePtr& message) { sessionSendMessage(message); }
    void sendAudioMsg(const AppMessagePtr& message) { sessionSendMessage(message); }
    void sendFileMsgBySession(const AppMessagePtr& message) { sessionSendMessage(message); }
    // `done` gets whether the picture reached the server and its section now holds the address.
    static bool isStoredPicture(const QString& path);
    void uploadImage(const QString& path, const AppMessagePtr& message, qint64 index,
                     std::function<void(bool ok)> done);
    void handleReSendMsg(const AppMessagePtr& message);
    // A failed voice clip goes up to the file server again before it is sent.
    void reSendVoiceMsg(const AppMessagePtr& message);
    void uploadAudio(const AppMessagePtr& message);
    void handleFailedMsg(const AppMessagePtr& message);
    void sendTextMsg(const QString& text);
    void sendAtMessage(const QString& text, const QList<AtObjPtr>& mentions);
    static AtObjPtr isAtRange(const QList<AtObjPtr>& mentions, quint64 location, quint64 length);

    // "offLineFileSendMessage": a file this model uploaded goes to the peer.
    void sendFileMsgByViewModel(const AppMessagePtr& message);

    // The queue on which every view model runs its store queries.
    static DispatchQueue& storeQueue();

    // Valid while the model lives; checked on the main thread before a late result touches it.
    using LifeToken = std::weak_ptr<NBChatViewBaseModel*>;
    LifeToken lifeToken() const { return m_life; }
    // The model, when it still lives. Main thread only.
    static NBChatViewBaseModel* alive(const LifeToken& token);

protected:
    // A subclass that is its own delegate calls this at the end of its constructor.
    void initWithNbId(NBChatViewModelBaseDelegate* delegate);

    // Runs `work` later on the main queue while the model lives.
    void later(std::function<void(NBChatViewBaseModel&)> work) const;
    // Runs `query` on the store queue and `done` with its answer on the main queue while the
    // model lives.
    template <typename T>
    void query(std::function<T()> query, std::function<void(NBChatViewBaseModel&, T)> done) const;

    // The uploads this model started and must send once they end.
    QSet<QString> m_uploadingUuids;

private:
    struct Upload;
    qsizetype indexOfRecord(const AppMessage& message) const;
    void insertRecords(qsizetype index, const QList<AppMessagePtr>& records);
    void replaceRecord(qsizetype index, const AppMessagePtr& record);
    void removeRecord(qsizetype index);
    void loadPage(bool first, std::function<void()> loaded = {});
    void dropPendingPages();
    void finishPage(bool first, quint64 generation, QList<AppMessagePtr> page,
                    const std::function<void()>& loaded);
    void storeRecord(const AppMessagePtr& message);
    void mergeRecords(QList<AppMessagePtr> run);
    void uploadNext(const std::shared_ptr<Upload>& upload);
    void finishUploads(const std::shared_ptr<Upload>& upload);
    void sendPrepared(const AppMessagePtr& message, bool forward, ForwardHandle handle);
    void applyAnswer(const AppMessagePtr& message, bool ok, const AppMessagePtr& reply,
                     bool forward);

    AppUserPtr m_chatUser;
    QList<AppMessagePtr> m_msgRecords;
    Subject<MsgRecordsChange> m_changes;
    NBChatViewModelBaseDelegate* m_delegate = nullptr;
    Subject<AppMessagePtr> m_recieveMsgSingal;
    std::optional<QStringList> m_imageArray;
    std::shared_ptr<NBChatViewBaseModel*> m_life;
    quint64 m_fileObserver = 0;
    quint64 m_pageGeneration = 0;
    int m_pageLoads = 0;
    // Older pages asked for while one was being read, each with its `loaded`.
    QList<std::function<void()>> m_pendingOlderPages;
};

template <typename T>
void NBChatViewBaseModel::query(std::function<T()> query,
                                std::function<void(NBChatViewBaseModel&, T)> done) const
{
    std::weak_ptr<NBChatViewBaseModel*> token = m_life;
    storeQueue().async([token, query = std::move(query), done = std::move(done)] {
        T value = query();
        // The records are handed over here and never touched on the store queue again.
        DispatchQueue::main().async([token, done, value = std::move(value)]() mutable {
            if (NBChatViewBaseModel* model = alive(token))
                done(*model, std::move(value));
        });
    });
}
