#include "Base/Model/AppUser.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/Log.h"

namespace {

const QString kFriendList = QStringLiteral("friend_list");

} // namespace

bool DBserver::writeFriend(DBConnection& db, const AppUser& user)
{
    const auto result =
        db.upsert(kFriendList, {QStringLiteral("_profileId")}, {user.profileId},
                  {QStringLiteral("_jid"), QStringLiteral("_portrait"), QStringLiteral("_name"),
                   QStringLiteral("_sex"), QStringLiteral("_mobilePhone")},
                  DBConnection::recordTexts(
                      {user.Jid, user.portrait, user.nickName, user.sex, user.mobilePhone}));
    if (result == DBConnection::Upserted::Updated)
        TLOG_INFO(QStringLiteral("update friend_list:") + user.profileId);
    else if (result == DBConnection::Upserted::Inserted)
        TLOG_INFO(QStringLiteral("insert friend_list:") + user.profileId);
    return result != DBConnection::Upserted::Failed;
}

bool DBserver::insertFriendInfo(const AppUserPtr& user)
{
    if (!user)
        return false;
    return write([&](DBConnection& db) { return writeFriend(db, *user); });
}

bool DBserver::insertFriendInfoUseTransaction(const QList<AppUserPtr>& users)
{
    return batch(users.size(), [&](DBConnection& db, qsizetype i) {
        return !users.at(i) || writeFriend(db, *users.at(i));
    });
}

bool DBserver::deleteFriendsUseTransaction(const QList<AppUserPtr>& users)
{
    return batch(users.size(), [&](DBConnection& db, qsizetype i) {
        const AppUserPtr& user = users.at(i);
        if (!user)
            return true;
        if (!deleteRows(db, kFriendList, QStringLiteral("_profileId = ?"), {user->profileId}))
            return false;
        TLOG_INFO(QStringLiteral("delete friend : ") + user->nickName);
        return true;
    });
}

QList<AppUserPtr> DBserver::getAllFriends()
{
    QList<AppUserPtr> friends;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kFriendList))
            return;
        const QList<QVariantMap> rows = db.query(QStringLiteral("SELECT * FROM friend_list"));
        for (const QVariantMap& row : rows) {
            AppUserPtr user = AppUser::initWithFriendsResultRow(row);
            checkExternalName(user);
            friends.append(user);
        }
    });
    return friends;
}

bool DBserver::updateFriendsInfo(const AppUserPtr& user)
{
    if (!user)
        return false;
    return write([&](DBConnection& db) {
        if (!db.tableExists(kFriendList) ||
            !db.scalar(QStringLiteral("SELECT 1 FROM friend_list WHERE _profileId = ? LIMIT 1"),
                       {user->profileId})
                 .isValid())
            return false;
        if (!db.exec(QStringLiteral("UPDATE friend_list SET _portrait = ?, _name = ?, _sex = ? "
                                    "WHERE _profileId = ?"),
                     DBConnection::recordTexts({user->portrait, user->nickName, user->sex}) +
                         QVariantList{user->profileId}))
            return false;
        TLOG_INFO(QStringLiteral("update frind_List:") + user->profileId);
        return true;
    });
}
