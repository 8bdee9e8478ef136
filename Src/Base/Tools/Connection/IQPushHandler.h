#pragma once

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <functional>
#include <memory>

class AppUser;
class XMLElement;
using AppUserPtr = std::shared_ptr<AppUser>;
using XMLElementPtr = std::shared_ptr<XMLElement>;

// What the server's pushes set going, once the dispatch has read and checked them. The default
// handler does the work through the session manager, the store and the caches; a test puts in
// its own to see what a push asked for.
class IQPushHandler
{
public:
    virtual ~IQPushHandler() = default;

    // Phone book ("contact.vane" 0001): the newest local modification time, and the upload.
    virtual QString phoneNextAnchor();
    virtual void uploadPhoneBook(const QString& synType, const QString& lastAnchor);
    // Friends ("contact.vane" 0003 negotiate).
    virtual void getFriendList();
    // Conversation list ("session.vane" 0004): a conversation removed on another terminal.
    virtual void deleteSessionWithId(const QString& jid);

    // Groups ("conference.vane").
    virtual void updateMyGroupsInfo(std::function<void(bool ok)> block);
    virtual void storeGroupMembers(const QString& roomJid, const QList<AppUserPtr>& members);
    // The children of a "config" push, by name and text.
    virtual void changeGroupConfig(const QString& roomJid,
                                   const QList<QPair<QString, QString>>& settings);
    virtual void changeGroupNotice(const QString& roomJid, const QList<bool>& notices);
    virtual void deleteGroup(const QString& roomJid);

    // Account ("jabber:iq:register", "notify" of "jabber:iq:group").
    virtual void passwordChanged();
    virtual void boundMobileChanged();
    virtual void ownMemberDataChanged();
    virtual void serviceContentUpdated(const QString& serviceID, bool isUpdate);
    virtual void serviceListChanged(const XMLElementPtr& iq);
    // 1000012 full pull, 1000013 staged pull, 1000014 own profile, 1000022 password changed
    // elsewhere; other codes do nothing.
    virtual void accountAction(qint64 actionCode);

    // "upgrade.vane" and "command.vane".
    virtual void checkUpdateInfo();
    virtual void syncCommand();

    static IQPushHandler& defaultHandler();
};
