#pragma once

#include "Base/Model/AppUser.h"
#include "Base/Model/AttributedString.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>

class AppMessage;
class XMLElement;
using AppMessagePtr = std::shared_ptr<AppMessage>;
using XMLElementPtr = std::shared_ptr<XMLElement>;

// One chat message and the base of every message kind. The kind is the content type carried in
// the body; the factory functions below make the record of the matching kind.
class AppMessage
{
public:
    enum SendState : qint64 { Resending = -1, Sending = 0, Sent = 1, Failed = 3 };

    // The content types the factory knows.
    enum ContentType : int {
        Mix = 1,
        Voice = 2,
        File = 3,
        Sms = 4,
        RichText = 5,
        Hint = 6,
        WorkCircle = 11,
        Email = 12,
        PhoneRecord = 13,
        MeetingRecord = 14,
        Interaction = 15,
        Feedback = 16,
        ReplFeedback = 17,
        Notify = 10001,
    };

    AppMessage() = default;
    virtual ~AppMessage() = default;
    AppMessage(const AppMessage&) = delete;
    AppMessage& operator=(const AppMessage&) = delete;

    // Factory: a new record of the kind, or none for a content type outside the table.
    static AppMessagePtr appMsgWithType(int contentType);
    // The record read from an incoming message stanza, or none.
    static AppMessagePtr appMessageWithXmppMsg(const XMLElementPtr& message);
    static AppMessagePtr appMsgWithBodyMsg(const XMLElementPtr& body, const XMLElementPtr& message);
    // The record of a msg_center (or little-helper) row, or none.
    static AppMessagePtr appMessageWithMsgCenterResultRow(const QVariantMap& row);
    static AppMessagePtr appMessageWithMsgHelperCenterResultRow(const QVariantMap& row);
    // A reliable notice from a rNotification_center row; always a record.
    static AppMessagePtr appMessageRNoticeResultRow(const QVariantMap& row);
    // A new outgoing message of this user, in the sending state, with a temporary id.
    static AppMessagePtr sendingMsgWithContentType(int contentType, const QString& toUser,
                                                   const QString& msgType);
    // A new incoming file offer from `fromUser` (full or bare JID) to this user.
    static AppMessagePtr getFileMsgWithfromUser(const QString& fromUser);
    // A forwarded copy ready to send; none for none.
    static AppMessagePtr copyMsgWithMsg(const AppMessagePtr& message, const QString& toUser,
                                        const QString& msgType);
    // The hint that takes a recalled message's place; none for none.
    static AppMessagePtr getRecallMsgWithMsg(const AppMessagePtr& message);

    virtual bool configWithXmppMsg(const XMLElementPtr& message);
    virtual bool configWithMsgCenterResultRow(const QVariantMap& row);
    // The outgoing message element, built on first request and kept.
    virtual XMLElementPtr xmppElement();
    void setXmppElement(XMLElementPtr element) { m_xmppElement = std::move(element); }

    // The stored body text. Setting it drops the cached preview.
    virtual QString content();
    void setContent(const QString& content);
    // The conversation-list preview, built on first request and kept until setContent.
    virtual AttributedString sessionContent();
    void setSessionContent(const AttributedString& preview) { m_sessionContent = preview; }
    // The plain text message search matches.
    virtual QString searchContent();
    void setSearchContent(const QString& text) { m_searchContent = text; }

    // The msg_center columns of this record (the table's own bookkeeping columns aside).
    virtual QVariantMap msgCenterRowValues();

    // Cached peer records; a getter loads from the store when the cached one does not belong to
    // the message. Never call them from inside a store operation.
    AppUserPtr fromUserInfo();
    void setFromUserInfo(AppUserPtr user) { m_fromUserInfo = std::move(user); }
    AppUserPtr suberUserInfo();
    void setSuberUserInfo(AppUserPtr user) { m_suberUserInfo = std::move(user); }
    // The real sender's record the message already holds, without reading the store.
    AppUserPtr heldSuberUserInfo() const
    {
        return m_suberUserInfo && m_suberUserInfo->profileId == subUser ? m_suberUserInfo : nullptr;
    }
    AppUserPtr toUserInfo();
    void setToUserInfo(AppUserPtr user) { m_toUserInfo = std::move(user); }

    // Equal when the same record, or when sender, recipient and uuid are equal texts.
    bool isEqual(const AppMessage& other) const;
    bool operator==(const AppMessage& other) const { return isEqual(other); }
    std::size_t hash() const;
    // A new record of the same kind with the identifying and stored fields taken over.
    AppMessagePtr copy();

    // True for a message this account wrote on this machine (own sender, not yet confirmed by
    // a server copy or failed).
    bool isMadeHere() const;

    // True for the address of a group on the group service ("room@conference.q", with or
    // without a resource): the only sender whose "groupchat" stanzas are group messages.
    static bool isGroupServiceJid(const QString& jid);

    QString msgUuid;
    std::atomic<qint64> msgId{0};
    QString msgType;
    QDateTime msgDate;
    quint64 unReadMsgNum = 0;
    QString toUser;
    QString fromUser;
    QString subUser;
    int contentType = 0;
    std::atomic<qint64> localMsgId{0};
    qint64 maxMsgIDFromNet = 0;
    qint64 sndState = Sending;
    bool isRead = false;
    int weight = 0;
    quint64 cellHeight = 0;
    QString bubbleBgSize;
    QString orgId;
    int showMsgDate = 0;
    AttributedString atributeStr;
    bool notify = false;
    qint64 msgShowArea = 0;
    double progress = 0;
    QString serviceID;

protected:
    // A new, empty record of this record's own class.
    virtual AppMessagePtr newInstance() const;
    // Reads the stored body text into the kind's fields; false when the kind rejects it.
    virtual bool reloadBody() { return true; }
    // The server's date form field ("yyyy-MM-dd HH:mm:ss.SSS", local time); none for any other
    // text.
    static QDateTime serverDate(const QString& text);
    static double secondsSince1970(const QDateTime& date);
    static QString signedInJid();
    static QString signedInAccount();
    void fillAsSentByMe(const QString& toUser, const QString& msgType);

    QString m_content;
    QString m_searchContent;
    std::optional<AttributedString> m_sessionContent;
    XMLElementPtr m_xmppElement;
    AppUserPtr m_fromUserInfo;
    AppUserPtr m_toUserInfo;
    AppUserPtr m_suberUserInfo;
};

template <> struct std::hash<AppMessage>
{
    std::size_t operator()(const AppMessage& message) const { return message.hash(); }
};
