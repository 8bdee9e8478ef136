#pragma once

#include "Platform/XMLElement.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <optional>

class PlatformServer;
class StreamConnection;

// What the server remembers of conversations: every routed message for the history service
// (history.q), each account's conversation list with its newest sequence and unread count for the
// session service (session.q, with anchors and pages), the open conversation of a terminal
// (publish.q) and the presence probe (presence.q).
class ConversationService : public QObject
{
    Q_OBJECT

public:
    struct Stored
    {
        QString id;
        QString type; // "chat" or "groupchat"
        QString from;
        QString operatorJid;
        QString bodyXml;
        qint64 sequence = 0;
        QString date;
        // The recipient of a one-to-one message; a group message goes to whoever reads it.
        QString to;
    };

    static ConversationService& of(PlatformServer& server);
    // The key of a one-to-one conversation between two bare JIDs.
    static QString pairKey(const QString& a, const QString& b);
    // The stanza as the server hands it to `to`, with the unread count in its data form.
    static QString render(const Stored& message, const QString& to, qint64 unread);

    void archive(const QString& key, const Stored& message);
    // The archived message with the id, in any conversation.
    std::optional<Stored> findById(const QString& id) const;
    // Moves the account's entry of the conversation to `sequence`; `unread` counts one more
    // unread message, unless one of the account's signed-in terminals has the conversation open.
    // Returns the unread count after it.
    qint64 touch(const QString& profileId, const QString& conversationJid, qint64 sequence,
                 bool unread);

    bool handleIq(StreamConnection& stream, const XMLElementPtr& iq);
    std::optional<QStringList> execute(const QString& verb, const QString& rest);

    // The switches of the `reset` command: the page size back to its start, no number left out
    // of the history.
    void resetSwitches();

private:
    struct Entry
    {
        qint64 maxSequence = 0;
        qint64 unread = 0;
        qint64 version = 0;
        bool removed = false;
    };

    explicit ConversationService(PlatformServer& server);
    QString negotiate(const QString& profileId, const QString& anchor);
    QString history(const QString& viewerBare, const XMLElementPtr& query) const;
    void publish(StreamConnection& stream, const XMLElementPtr& payload);
    void probe(StreamConnection& stream, const XMLElementPtr& payload);
    void answer(StreamConnection& stream, const XMLElementPtr& iq, const QString& payload);
    bool isOpen(const QString& profileId, const QString& conversationJid) const;
    std::optional<QStringList> leaveOut(const QStringList& words);

    PlatformServer& m_server;
    QHash<QString, QList<Stored>> m_archive;
    QHash<QString, QMap<QString, Entry>> m_sessions;
    // The conversation each terminal (by connection id) has open.
    QHash<QString, QString> m_open;
    // Numbers the history leaves out of its answers, by the asking account's profile and the
    // conversation's JID ("profile\njid").
    QHash<QString, QSet<qint64>> m_leftOut;
    qint64 m_version = 0;
    static constexpr int DefaultPageSize = 20;
    int m_pageSize = DefaultPageSize;
    // The most messages one history item is answered with, the newest of its range; 0 for no cap.
    int m_historyCap = 0;
    int m_nextPush = 1;
};
