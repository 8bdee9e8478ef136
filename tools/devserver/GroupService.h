#pragma once

#include "Platform/XMLElement.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <optional>

class PlatformServer;
class StreamConnection;

// The group service conference.q: discussion, department and custom groups with their owner,
// admins and members; the list and member queries with version tags that answer with changes
// only; every group operation with the roles checked here; the pushes to the members; and the
// group messages, numbered per group and handed to every signed-in member.
class GroupService : public QObject
{
    Q_OBJECT

public:
    static GroupService& of(PlatformServer& server);

    // Answers an IQ to conference.q; false for any other.
    bool handleIq(StreamConnection& stream, const XMLElementPtr& iq);
    void handleMessage(StreamConnection* sender, const XMLElementPtr& message);
    std::optional<QStringList> execute(const QString& verb, const QString& rest);

    // Profile ids of the group's members, owner first; empty for an unknown group.
    QStringList membersOf(const QString& groupJid) const;
    bool isMember(const QString& groupJid, const QString& profileId) const;

private:
    struct Group
    {
        QString jid;
        int type = 0;
        QString subject;
        QString avatar;
        QString owner;
        QSet<QString> admins;
        QStringList members;
        bool needAudit = false;
        bool invite = true;
        bool privacy = true;
        qint64 version = 0;
        qint64 memberVersion = 0;
        qint64 sequence = 0;
        QHash<QString, qint64> memberChanged;
        QHash<QString, qint64> memberRemoved;
        QHash<QString, bool> notice;
        QHash<QString, int> atCount;
    };
    // A join held for approval, under its thread.
    struct Application
    {
        QString groupJid;
        QString profileId;
    };
    struct Refusal
    {
        QString code;
        QString status;
        QString desp;
    };

    explicit GroupService(PlatformServer& server);
    void loadSeed();
    QString profileOfPhone(const QString& phone) const;
    QString phoneOfProfile(const QString& profileId) const;
    static QString profileOfJid(const QString& jid);
    QString affiliation(const Group& group, const QString& profileId) const;
    QString itemXml(const QString& profileId, const QString& affiliation,
                    const QString& flag = QString()) const;
    // `profileId`'s own settings (the alert switch) go into the item.
    QString groupItemXml(const Group& group, const QString& flag,
                         const QString& profileId = QString()) const;
    void touchMember(Group& group, const QString& profileId);
    void removeMember(Group& group, const QString& profileId);

    QString queryGroups(const QString& profileId, const QString& etag) const;
    QString memberChanges(const Group& group, const QString& etag) const;
    std::optional<Refusal> operate(const QString& action, const QString& actor,
                                   const QString& actorJid, const XMLElementPtr& payload,
                                   QString* answer);
    // The settings a group card shows (GroupService+Card.cpp).
    std::optional<Refusal> readConfig(const XMLElementPtr& payload, QString* answer) const;
    // A memmanage whose one item adds the sender himself: a join from a group card.
    static bool isSelfJoin(const QString& action, const QString& actor,
                           const XMLElementPtr& payload);
    std::optional<Refusal> selfJoin(Group& group, const QString& actor, const QString& actorJid,
                                    const QString& role);
    // Settings, leaving and dissolving (GroupService+Settings.cpp).
    static bool isValidGroupName(const QString& name);
    static bool isSelfQuit(const QString& action, const QString& actor,
                           const XMLElementPtr& payload);
    std::optional<Refusal> configure(Group& group, const QString& role, const QString& actorJid,
                                     const XMLElementPtr& payload);
    std::optional<Refusal> destroyGroup(const QString& groupJid, const QString& actor,
                                        const QString& actorJid);
    std::optional<Refusal> quitGroup(Group& group, const QString& actor, const QString& actorJid);
    // Handing over and appointing (GroupService+Roles.cpp): only in custom groups, by the owner,
    // at most five admins.
    std::optional<Refusal> roleChangeRefusal(const Group& group, const QString& action,
                                             const QString& role,
                                             const XMLElementPtr& payload) const;
    // group-settings <group jid> [<phone>]: the switches, and that member's alert switch.
    QStringList settingsCommand(const QStringList& words) const;
    void pushToMembers(const Group& group, const QString& action, const QString& operatorJid,
                       const QString& children, const QStringList& alsoTo = {});
    // Tells the group's owner and admins, through the little helper, of an application to decide.
    void tellDeciders(const Group& group, const QString& applicant, const QString& thread);
    void sendIq(StreamConnection& stream, const XMLElementPtr& iq, const QString& type,
                const QString& payload);
    // hold-member-answers on|off and hold-removal-answers on|off (GroupService+Holding.cpp): while
    // on, the answers to member-list queries, or to member changes (made and pushed at once), are
    // kept as made when asked; off sends them in order.
    bool holdMemberAnswer(StreamConnection& stream, const XMLElementPtr& iq, const QString& action,
                          const QString& answer);
    // hold-operator-pushes on|off: while on, a change's push is not sent to the terminals of the
    // member who made it (the others get it at once); off sends what was kept, in order.
    bool holdOperatorPush(StreamConnection& stream, const QString& operatorJid,
                          const QString& action, const QString& text);
    std::optional<QStringList> holdingCommand(const QString& verb, const QString& rest);
    // Numbers a member's group message, keeps it for history and hands it to every signed-in
    // member (GroupService+Messages.cpp); `origin` is the sender's connection id, or "-".
    void routeGroupMessage(Group& group, const QString& actor, const QString& actorJid,
                           const QString& id, const QString& bodyXml, const QString& origin);
    QStringList routeGroupMessages(const QStringList& words);

    PlatformServer& m_server;
    QMap<QString, Group> m_groups;
    // Per profile: the groups it left or lost, with the version of that change.
    QHash<QString, QHash<QString, qint64>> m_left;
    qint64 m_version = 1;
    int m_nextGroup = 1;
    int m_nextPush = 1;
    int m_nextRouted = 1;
    QMap<QString, Application> m_applications;
    int m_nextApplication = 1;
    struct HeldAnswer
    {
        QPointer<StreamConnection> stream;
        XMLElementPtr iq;
        QString payload;
    };
    bool m_holdMemberAnswers = false;
    QList<HeldAnswer> m_heldMemberAnswers;
    bool m_holdRemovalAnswers = false;
    QList<HeldAnswer> m_heldRemovalAnswers;
    struct HeldPush
    {
        QPointer<StreamConnection> stream;
        QString text;
    };
    bool m_holdOperatorPushes = false;
    QList<HeldPush> m_heldOperatorPushes;
};
