#pragma once

#include "Platform/XMLElement.h"
#include "Seed.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QStringList>
#include <functional>
#include <optional>

class PlatformServer;
class StreamConnection;

// The account-level services: friends and phone book with anchors (contact.q), friend requests
// relayed through the little helper, the helper's account (sec.q), service accounts with version
// tags, their messages and the banners (service.q), the system configuration (system.q), the
// proxy list (proxy.q), the upgrade service (upgrade.q), the version report (collection.q), the
// command service (command.q) and reliable notices (history.q for "relnotice.q", relnotice.q).
class ContactServices
{
public:
    static ContactServices& instance();

    // Handles an IQ addressed to one of these services (any type); false leaves it to others.
    bool handleIq(PlatformServer& server, StreamConnection& stream, const XMLElementPtr& iq);
    std::optional<QStringList> command(PlatformServer& server, const QString& verb,
                                       const QStringList& words);
    // Puts the switches of these services back to their start (the refused uploads).
    void resetSwitches();
    // Hands a terminal that just signed in what the little helper kept for its account.
    void streamSignedIn(PlatformServer& server, const StreamConnection& stream);
    // A changed name, avatar or sex of an account enters its friends' friend lists and is pushed
    // to their signed-in terminals (ContactServices+ProfilePush.cpp).
    void profileChanged(PlatformServer& server, const QString& profileId, const QString& name,
                        const QString& avatar, int sex);
    // The account opened its notice centre: every notice sent to it counts as read from now on
    // (report line `notice-read <id> <account>` for each one newly read).
    void readNoticesOf(PlatformServer& server, const QString& account);

private:
    ContactServices() = default;

    // The mention allowance ("atmax-count") when neither `config-set` nor the seed names one.
    static constexpr int kDefaultAtMaxCount = 3;
    static constexpr int kDefaultConferenceMaxMember = 500;
    // A system configuration item: set by `config-set`, else the seed's "systemConfig".
    std::optional<QString> configValue(const PlatformServer& server, const QString& name) const;

    struct Change
    {
        qint64 anchor = 0;
        QStringList values;
    };
    struct Service
    {
        QString jid, name, pcUrl, iconUrl, oper;
        int sortIndex = 0;
        qint64 version = 0;
    };
    struct Banner
    {
        QString id, adUrl, forwardUrl, oper;
        int sortIndex = 0;
        qint64 version = 0;
    };
    struct Command
    {
        QString id, phone, xml;
    };
    struct Notice
    {
        QString id, fromAccount, title, details, date;
        qint64 sequence = 0;
        QMap<QString, bool> read; // recipient account -> read
    };

    void answer(StreamConnection& stream, const XMLElementPtr& iq, const QString& from,
                const QString& payload);
    void answerError(StreamConnection& stream, const XMLElementPtr& iq, const QString& from,
                     const QString& code);
    void negotiate(PlatformServer& server, StreamConnection& stream, const XMLElementPtr& iq,
                   const XMLElementPtr& x);
    void contactOperation(PlatformServer& server, StreamConnection& stream, const XMLElementPtr& iq,
                          const XMLElementPtr& contact);
    void upload(PlatformServer& server, StreamConnection& stream, const XMLElementPtr& iq,
                const XMLElementPtr& x);
    void services(StreamConnection& stream, const XMLElementPtr& iq, const XMLElementPtr& query);
    void noticeHistory(StreamConnection& stream, const XMLElementPtr& iq,
                       const XMLElementPtr& query);
    void noticeStatus(StreamConnection& stream, const XMLElementPtr& iq,
                      const XMLElementPtr& query);
    QString serviceItem(const Service& service) const;
    static QString noticeMessage(const Notice& notice, const QString& to);
    void banners(StreamConnection& stream, const XMLElementPtr& iq, const XMLElementPtr& query);
    // A headline from `from` to every signed-in terminal of the account, with the sequence of
    // that conversation and the date; the number of terminals reached.
    int sendHeadline(PlatformServer& server, const QString& phone, const QString& from,
                     const QString& inner);
    // The little helper's relay of a friend request (its invitation, acceptance or refusal) to
    // the signed-in terminals of `toPhone`; `about` is the other side of the request.
    void relayFriendRequest(PlatformServer& server, const QString& toPhone, const QString& action,
                            const QString& thread, const Seed::Account& about);
    void addFriendChange(const QString& phone, const QStringList& row);
    // Why a friend request from the stream to `jid` is refused (no such account, oneself, a
    // friend already), as an error code; empty when it may go out.
    QString friendRequestRefusal(PlatformServer& server, const StreamConnection& stream,
                                 const QString& jid);
    void seedFriendLists(PlatformServer& server);
    // A deleted friendship leaves both friend lists at their next negotiation.
    void removeFriendPair(PlatformServer& server, const QString& phone, const QString& friendJid);
    QStringList sendPush(PlatformServer& server, const QString& target, const QString& from,
                         const QString& body);

    qint64 m_nextAnchor = 1;
    // The seed's friend pairs enter the friend lists once, before the first negotiation.
    bool m_seededFriends = false;
    QHash<QString, QList<Change>> m_friends;        // phone -> jid,name,avatar,sex,mobile,flag
    QHash<QString, QList<Change>> m_relations;      // phone -> relation columns
    QHash<QString, QList<QStringList>> m_phoneBook; // phone -> luid,name,mobile,flag
    QHash<QString, QString> m_phoneBookAnchor;
    int m_refuseUploads = 0;
    // contact-hold-uploads on: the answers of phone-book uploads wait for "off".
    bool m_holdUploads = false;
    QList<std::function<void()>> m_heldUploadAnswers;
    struct Request
    {
        QString thread, fromPhone, toJid;
    };
    QList<Request> m_requests;
    int m_nextThread = 1;

    QList<Service> m_services;
    qint64 m_serviceVersion = 0;
    QList<Banner> m_banners;
    qint64 m_bannerVersion = 0;
    QHash<QString, qint64> m_headlineSequences; // phone + sender -> last sequence
    struct Waiting
    {
        QString from, inner;
    };
    QHash<QString, QList<Waiting>> m_waitingHeadlines; // phone -> helper messages kept offline
    int m_nextHeadline = 1;
    QMap<QString, QString> m_config;
    QStringList m_proxies;
    std::optional<QStringList> m_upgrade; // version, mode, url, desc
    QList<Command> m_commands;
    int m_nextCommand = 1;
    QList<Notice> m_notices;
    qint64 m_nextNoticeSequence = 1;
    int m_nextPush = 1;
};
