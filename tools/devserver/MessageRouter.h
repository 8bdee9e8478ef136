#pragma once

#include "Platform/XMLElement.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <optional>

class PlatformServer;
class StreamConnection;

// Carries messages and presence between signed-in streams: one sequence per conversation, the
// server's copy back to the sender's full JID, carbons to the sender's other terminals, offline
// storage until the recipient signs in, presence to friends, and the seed's answering accounts.
class MessageRouter : public QObject
{
    Q_OBJECT

public:
    // The server's router, made on first use as a child of the server.
    static MessageRouter& of(PlatformServer& server);

    void handleMessage(StreamConnection* sender, const XMLElementPtr& message);
    void handlePresence(StreamConnection* sender, const XMLElementPtr& presence);
    // Hands over what waited offline and the presence of online friends.
    void streamSignedIn(StreamConnection* stream);

    // A message of the little helper "sec.q" to the account of `profileId`, with its sequence and
    // date like any other; kept offline until the account signs in.
    void fromHelper(const QString& profileId, const QString& id, const QString& bodyXml);
    // A message of one account to another as if the sender's client had written it; false when
    // either phone has no account.
    bool routeBetween(const QString& fromPhone, const QString& toPhone, const QString& id,
                      const QString& bodyXml);

    // A text message body as the client writes it: the sections markup carried as escaped text.
    static QString textBody(const QString& text);

    // The reply lines of a control command of the router; none when the verb is not its own.
    std::optional<QStringList> execute(const QString& verb, const QString& rest);

private:
    struct Account
    {
        QString phone;
        QString profileId;
        bool echoReply = false;
    };
    // A chat message as the server hands it out; only the recipient's address differs.
    struct Outgoing
    {
        QString id;
        QString from;
        QString bodyXml;
        qint64 sequence = 0;
        QString date;
        qint64 unread = 1;
        QString text(const QString& to, int unread) const;
    };
    struct Routed
    {
        QString id;
        qint64 sequence = 0;
    };

    explicit MessageRouter(PlatformServer& server);

    const Account* accountForPhone(const QString& phone) const;
    const Account* accountForBareJid(const QString& bareJid) const;
    QList<StreamConnection*> signedInStreams(const QString& phone) const;
    bool areFriends(const QString& a, const QString& b) const;
    void watch(StreamConnection* stream);
    void streamClosed(const QString& phone, const QString& fullJid);

    // Gives the message its sequence and date and hands it to both sides; `fromFullJid` is the
    // sender's terminal.
    void route(const Account& from, const QString& fromFullJid, StreamConnection* origin,
               const Account& to, const QString& id, const QString& bodyXml);
    void deliver(const Account& to, const Outgoing& message);
    void answerLater(const Account& bot, const Account& asker, const QString& bodyXml);
    void sendError(StreamConnection* sender, const QString& id, const QString& to,
                   const QString& code);
    void broadcastPresence(const QString& phone, const QString& fullJid,
                           const QString& presenceXml);
    qint64 pushMessages(StreamConnection* target, const Account& from, int count);

    PlatformServer& m_server;
    QList<Account> m_accounts;
    QSet<QString> m_friendPairs;
    QHash<QString, qint64> m_sequences;
    // Keyed by sender phone and message id: a message written again after a reconnection gets
    // the server's copy again but is not delivered twice.
    QHash<QString, Outgoing> m_echoes;
    QHash<QString, QList<Outgoing>> m_offline;
    // Senders whose chat messages are taken in and dropped (hold-messages).
    QSet<QString> m_held;
    QHash<QString, QList<Routed>> m_routed;
    QSet<StreamConnection*> m_watched;
    quint64 m_nextReplyId = 1;
};
