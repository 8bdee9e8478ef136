/*
 * Applies the server's friend and phone-book changes to the local store. Both parsers sort the
 * rows into updated and removed ones by their flag, write the two lists, and move the sync anchor
 * when both writes succeeded. The write mark is taken before the writes and handed over with the
 * new anchor. The result says whether the answer carried rows, not whether they were stored.
 */
#include "Base/Model/AppPhoneUser.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/ServerValue.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Requests/ReplyReaders.h"
#include "Base/Tools/SyncTags.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/Log.h"
#include "Platform/XMLElement.h"

#include <QtCore/QRegularExpression>

namespace {

// The flag value of a row that takes an entry away; other values count as an update.
constexpr int RemovedFlag = 2;

// Accepts digits with an optional minus and surrounding blanks, such as " -3 ". Empty text and
// "1.5" fail.
bool isPlainInteger(const QString& text)
{
    static const QRegularExpression integer(QStringLiteral("^\\s*-?\\d+\\s*$"));
    return integer.match(text).hasMatch();
}

} // namespace

bool AppCenter::parseFriendList(const XMLElementPtr& iq)
{
    const XMLElementPtr x = ReplyReaders::payload(iq);
    if (!x)
        return false;
    const XMLElementPtr anchor = x->elementForName(QStringLiteral("lastAnchor"));
    const QList<QVariantMap> rows = parseXMLTable(x->elementForName(QStringLiteral("item")));
    QList<AppUserPtr> updated, removed;
    for (const QVariantMap& row : rows) {
        AppUserPtr user = AppUser::initWithFriendsDic(row);
        // The profile id is taken from the JID, not from a column of its own.
        user->profileId = getAccountFromJID(user->Jid);
        if (ServerValue::int64(row, QStringLiteral("flag")) == RemovedFlag)
            removed.append(user);
        else
            updated.append(user);
    }
    DBserver& store = DBserver::sharedInstance();
    const DBserver::WriteMark mark = store.writeMark();
    const bool stored = store.insertFriendInfoUseTransaction(updated);
    // Run even when the insert failed: both results are kept and checked together below.
    const bool deleted = store.deleteFriendsUseTransaction(removed);
    // The result of this write is not looked at, so a failure here does not hold back the anchor.
    store.insertTemporaryUserInfoUseTransaction(updated);

    AppCenter& center = sharedInstance();
    const AppUserPtr me = center.appUser();
    // An answer without an anchor gives empty text, which leaves the stored anchor as it is. So
    // does an anchor equal to the stored one.
    const QString next = anchor ? anchor->stringValue() : QString();
    // A failed store keeps the old anchor, so the next negotiation brings the same changes.
    if (me && anchor && stored && deleted && !next.isEmpty() && next != me->FriendListLastAnchor &&
        SyncTags::move(&AppUser::FriendListLastAnchor, next, mark)) {
        // The friends page shows the directory cache's list.
        NBCacheManager::sharedInstance().setFriendsData(store.getAllFriends());
    }
    return !rows.isEmpty();
}

bool AppCenter::parsePhoneBookRelation(const XMLElementPtr& iq)
{
    const XMLElementPtr x = ReplyReaders::payload(iq);
    if (!x)
        return false;
    const XMLElementPtr anchor = x->elementForName(QStringLiteral("lastAnchor"));
    const QList<QVariantMap> rows = parseXMLTable(x->elementForName(QStringLiteral("item")));
    QList<AppPhoneUserPtr> updated, removed;
    for (const QVariantMap& row : rows) {
        const QString flag = ServerValue::text(row, QStringLiteral("flag"));
        const QString relation = ServerValue::text(row, QStringLiteral("relation"));
        // Converted before the text is checked; the value counts only if isPlainInteger accepts
        // the text below. The range test then admits Friend to NoRelation, both included.
        const qint64 relationValue = ServerValue::toInt64(relation);
        // A row this client can not read would store a wrong relation or change mark.
        if (!isPlainInteger(flag) || !isPlainInteger(relation) ||
            relationValue < AppPhoneUser::Friend || relationValue > AppPhoneUser::NoRelation) {
            TLOG_WARN(QStringLiteral("phone-book relation row skipped: flag %1, relation %2")
                          .arg(flag, relation));
            // Skipping a row does not hold back the anchor: the other rows are stored and the
            // anchor can still move.
            continue;
        }
        AppPhoneUserPtr contact = AppPhoneUser::initWithDic(row);
        if (contact->flag == RemovedFlag)
            removed.append(contact);
        else
            updated.append(contact);
    }
    DBserver& store = DBserver::sharedInstance();
    // Taken ahead of both writes, because SyncTags::move receives it together with the anchor that
    // covers them.
    const DBserver::WriteMark mark = store.writeMark();
    const bool stored = store.updatePhoneBookUserRelation(updated);
    const bool deleted = store.deletePhoneBookUserRelation(removed);
    // A failed store keeps the old anchor, so the next negotiation brings the same changes.
    if (anchor && stored && deleted)
        SyncTags::move(&AppUser::PBRelationLastAnchor, anchor->stringValue(), mark);
    return !rows.isEmpty();
}
