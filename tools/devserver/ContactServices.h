#pragma once

#include "Platform/XMLElement.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QStringList>
#include <optional>

class PlatformServer;
class StreamConnection;

// The account-level services: friends and phone book with anchors (contact.q), friend requests,
// the little helper's account (sec.q), service accounts with version tags (service.q), the
// system configuration (system.q), the proxy list (proxy.q), the upgrade service (upgrade.q),
// the version report (collection.q), the command service (command.q) and reliable notices
// (history.q for "relnotice.q", relnotice.q).
class ContactServices
{
public:
    static ContactServices& instance();

    // Handles an IQ addressed to one of these services (any type); false leaves it to others.
    bool handleIq(PlatformServer& server, StreamConnection& stream, const XMLElementPtr& iq);
    std::optional<QStringList> command(PlatformServer& server, const QString& verb,
                                       const QStringList& words);

private:
    ContactServices() = default;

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
    void addFriendChange(const QString& phone, const QStringList& row);
    QStringList sendPush(PlatformServer& server, const QString& target, const QString& from,
                         const QString& body);

    qint64 m_nextAnchor = 1;
    QHash<QString, QList<Change>> m_friends;        // phone -> jid,name,avatar,sex,mobile,flag
    QHash<QString, QList<Change>> m_relations;      // phone -> relation columns
    QHash<QString, QList<QStringList>> m_phoneBook; // phone -> luid,name,mobile,flag
    QHash<QString, QString> m_phoneBookAnchor;
    int m_refuseUploads = 0;
    struct Request
    {
        QString thread, fromPhone, toJid;
    };
    QList<Request> m_requests;
    int m_nextThread = 1;

    QList<Service> m_services;
    qint64 m_serviceVersion = 0;
    QMap<QString, QString> m_config;
    QStringList m_proxies;
    std::optional<QStringList> m_upgrade; // version, mode, url, desc
    QList<Command> m_commands;
    int m_nextCommand = 1;
    QList<Notice> m_notices;
    qint64 m_nextNoticeSequence = 1;
    int m_nextPush = 1;
};
