/*
 * Keeps each contact's online state as one comma-separated text, a phone half and a desktop half,
 * and derives from it the status label and the online tests. setStatusWithJid merges a reported
 * half into the cached text and queues the result for the database, while the readers work on the
 * cached text or on one handed to them. Other methods rank an account by its relation to the
 * signed-in user, open the profile behind a message and expand mentions. Drafts and panel flags
 * belong to the main thread, so their setters pass the write to the main queue.
 */
#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/OrgMember.h"
#include "Base/Model/ServerValue.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/LittleHelperAddress.h"
#include "Base/Tools/ProfileWindows.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Platform/DispatchQueue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"

#include <QtCore/QRegularExpression>

namespace {

// Also ends up in stored strings: the first report of one half leaves this text in both fields of
// the other.
const QString kUnreported = QStringLiteral("(null)");
const QString kOffline = QStringLiteral("[离线]");

// The four fields of a presence string; a field never reported reads as "(null)".
struct Presence
{
    QStringList fields;

    // Splitting an empty text would give a list with one empty field, and known() would then be
    // true for a contact without any report.
    explicit Presence(const QString& text)
        : fields(text.isEmpty() ? QStringList() : text.split(QLatin1Char(',')))
    {}
    bool known() const { return !fields.isEmpty(); }
    // A string with fewer than four fields is allowed; the missing ones read as unreported.
    QString field(qsizetype i) const { return i < fields.size() ? fields.at(i) : kUnreported; }
    int phoneFlag() const { return ServerValue::toInt32(field(0)); }
    int desktopFlag() const { return ServerValue::toInt32(field(2)); }
};

// A "," inside a field would shift the fields after it.
QString presenceField(const QString& text)
{
    QString field = text;
    return field.replace(QLatin1Char(','), QStringLiteral("，"));
}

QString join(const QString& a, const QString& b, const QString& c, const QString& d)
{
    return a % QLatin1Char(',') % b % QLatin1Char(',') % c % QLatin1Char(',') % d;
}

} // namespace

void AppCenter::setStatusWithJid(const QString& jid, qint64 type, const QString& isOnline,
                                 const QString& statusOrDevice)
{
    if (jid.isEmpty())
        return;
    const QString online = presenceField(isOnline);
    // The device is stored as it is later shown, so "iOS" has to become "iPhone" before it enters
    // the string.
    const QString device = statusOrDevice == QLatin1String("iOS") ? QStringLiteral("iPhone")
                                                                  : presenceField(statusOrDevice);
    NBCacheManager& cache = NBCacheManager::sharedInstance();
    // Read, replace one half, cache and queue as one step, so concurrent reports never
    // interleave; the store writes the latest string of each contact in batches.
    std::lock_guard lock(m_presenceMutex);
    const Presence old(cache.presenceForJid(jid));
    // With "(null),(null),1,Mac" cached, a type 1 report of "1" and "iOS" gives "1,iPhone,1,Mac";
    // the desktop half is carried over untouched.
    const QString presence = type == 1 ? join(online, device, old.field(2), old.field(3))
                                       : join(old.field(0), old.field(1), online, device);
    cache.setPresenceForJid(jid, presence);
    DBserver::sharedInstance().queuePresenceInfo(presence, jid);
}

// Picks the label from the sum of the two flags: 0 is offline, 1 is normally a single device, and
// any other sum shows the desktop text. So "1,iPhone,0,Mac" gives "[iPhone在线]", and
// "1,iPhone,1,Mac" gives "[Mac]" because the desktop goes before the phone.
QString AppCenter::getStatusTextWithJid(const QString& jid) const
{
    const Presence p(NBCacheManager::sharedInstance().presenceForJid(jid));
    const int phone = p.phoneFlag();
    const int sum = phone + p.desktopFlag();
    QString label;
    if (!p.known() || sum == 0) {
        label = kOffline;
    } else if (sum == 1 && phone == 1) {
        label = p.field(1) == kUnreported ? kOffline
                                          : QLatin1Char('[') % p.field(1) % QStringLiteral("在线]");
    } else if (sum == 1 && p.desktopFlag() == 1) {
        label = p.field(3) == kUnreported ? QStringLiteral("异常1")
                                          : QLatin1Char('[') % p.field(3) % QLatin1Char(']');
    } else if (sum == 1) {
        // Reached when the flags add up to 1 though neither is 1, as with 2 and -1.
        label = QStringLiteral("异常2");
    } else {
        label = QLatin1Char('[') % p.field(3) % QLatin1Char(']');
    }
    // Tested last, on the finished label, so it covers the phone and the desktop text alike; the
    // match is case-sensitive.
    return label.contains(QLatin1String("web")) ? kOffline : label;
}

bool AppCenter::isOnlineWithJid(const QString& jid) const
{
    return isOnlinePresence(NBCacheManager::sharedInstance().presenceForJid(jid));
}

// Decides by the two flags alone: "1,iPhone,0,Mac" has 1 in field 0 and 0 in field 2, so the sum 1
// means online. Device texts play no part, not even "web", which getStatusTextWithJid shows as
// offline.
bool AppCenter::isOnlinePresence(QStringView presence)
{
    if (presence.isEmpty())
        return false;
    // Read in place: a member list asks this of every member it sorts.
    const auto field = [presence](int wanted) -> QStringView {
        qsizetype start = 0;
        for (int i = 0; i < wanted; ++i) {
            const qsizetype comma = presence.indexOf(QLatin1Char(','), start);
            if (comma < 0)
                return kUnreported;
            start = comma + 1;
        }
        const qsizetype end = presence.indexOf(QLatin1Char(','), start);
        return end < 0 ? presence.mid(start) : presence.mid(start, end - start);
    };
    return ServerValue::toInt32(field(0)) + ServerValue::toInt32(field(2)) != 0;
}

// Unlike isOnlinePresence, which accepts any sum but 0, this needs a desktop flag of exactly 1.
bool AppCenter::isPcOrMacOnlineWithJid(const QString& jid) const
{
    const Presence p(NBCacheManager::sharedInstance().presenceForJid(jid));
    return p.known() && p.desktopFlag() == 1;
}

void AppCenter::insertDrafStringForJid(const QString& draft, const QString& sessionJid)
{
    if (sessionJid.isEmpty())
        return;
    // Always a text, never a missing entry: the page tells "no draft" by an empty text.
    const QString text = draft.isEmpty() ? QString(QLatin1String("")) : draft;
    // The map has no lock and belongs to the main thread. The texts are captured by value because
    // the caller's may be gone when the task runs.
    DispatchQueue::main().async([this, text, sessionJid] { m_draftDic.insert(sessionJid, text); });
}

// An invalid variant removes the group's entry, so the map then holds no answer for the group
// rather than a false one.
void AppCenter::saveGroupIsSpreed(const QVariant& isSpreed, const QString& groupJid)
{
    if (groupJid.isEmpty())
        return;
    DispatchQueue::main().async([this, isSpreed, groupJid] {
        if (isSpreed.isValid())
            m_groupIsSpreedDict.insert(groupJid, isSpreed);
        else
            m_groupIsSpreedDict.remove(groupJid);
    });
}

bool AppCenter::isFriendWithAccount(const QString& account) const
{
    const QList<AppUserPtr> friends = NBCacheManager::sharedInstance().friendsData();
    return std::any_of(friends.cbegin(), friends.cend(),
                       [&](const AppUserPtr& f) { return f && f->account == account; });
}

// Compares every pair of the two membership lists and returns the other account's records, not the
// user's own. With organisations A and B on one side and B and C on the other, the result is that
// account's record in B. Both lists are loaded from the database on each call.
QList<OrgMemberPtr> AppCenter::getCommonOrgWithAccount(const QString& account) const
{
    DBserver& store = DBserver::sharedInstance();
    const AppUserPtr me = appUser();
    const QList<OrgMemberPtr> mine = store.loadOrg_member(me ? me->profileId : QString());
    const QList<OrgMemberPtr> theirs = store.loadOrg_member(account);
    QList<OrgMemberPtr> common;
    for (const OrgMemberPtr& m : mine) {
        for (const OrgMemberPtr& t : theirs) {
            if (m && t && m->orgId == t->orgId)
                common.append(t);
        }
    }
    return common;
}

bool AppCenter::hasCommonOrgWithAccount(const QString& account) const
{
    return !getCommonOrgWithAccount(account).isEmpty();
}

// The first match wins, so a friend who also shares an organisation is 1, not 2. The friend test
// needs only the cache and therefore comes before the organisation test with its database reads.
// An account without a stored record counts as 3; 4 needs a record whose userType is 3.
qint64 AppCenter::getUserTypeWithAccount(const QString& account) const
{
    const AppUserPtr me = appUser();
    if (me && !account.isEmpty() && (account == me->account || account == me->profileId))
        return -1;
    if (isFriendWithAccount(account))
        return 1;
    if (hasCommonOrgWithAccount(account))
        return 2;
    const AppUserPtr stored = DBserver::sharedInstance().loadUserInfo(account);
    return stored && stored->userType == 3 ? 4 : 3;
}

void AppCenter::handleUserClick(const AppMessagePtr& message) const
{
    ProfileWindows* windows = ProfileWindows::shared();
    const AppUserPtr me = appUser();
    if (!message || !windows || !me)
        return;
    // The checks for empty text matter: an empty sender would otherwise equal a user record whose
    // Jid or account is still empty, and the message would count as one's own.
    const bool own = (!message->fromUser.isEmpty() && message->fromUser == me->Jid) ||
                     (!message->subUser.isEmpty() && message->subUser == me->account);
    if (own) {
        windows->loadMineInfoUser(me->account);
        return;
    }
    // In a group message fromUser names the group and subUser the member who wrote, so the group
    // test has to come before fromUser is taken for a person.
    if (message->fromUser.endsWith(getGroupDomin())) {
        windows->loadPersonInfoUser(message->subUser);
    } else if (LittleHelperAddress::isHelper(message->fromUser)) {
        windows->loadPersonInfoUser(message->fromUser);
    } else if (const AppUserPtr from = message->fromUserInfo()) {
        windows->loadPersonInfoUser(from->account);
    }
}

void AppCenter::jumpToCurrentSessionItem(const NBSessionItemPtr& item) const
{
    if (!item)
        return;
    // The move comes first because it yields the row that the notification carries.
    const qint64 row = NBSessionMgr::defaultMgr().temporarySetToTop(item->jId);
    NotificationCenter::defaultCenter().post(
        QStringLiteral("DidMessageSend"), {},
        {{QStringLiteral("MsgType"), QStringLiteral("chatMsg")}, {QStringLiteral("row"), row}});
}

// Changes the shared user record in place, so whoever holds it sees the new values at once;
// addCurrentUser then saves it.
void AppCenter::updateMsgNoticed(bool msgNoticed, bool soundNoticed, bool shakeNoticed)
{
    const AppUserPtr me = appUser();
    if (!me)
        return;
    me->isMsgNoticed = msgNoticed;
    me->isSoundNotice = soundNoticed;
    me->isShakeNotice = shakeNoticed;
    addCurrentUser(me);
}

QString AppCenter::parseAtMessageContent(const QString& content)
{
    static const QRegularExpression mention(QStringLiteral("[\\[][\\\\][@][0-9]+]"),
                                            QRegularExpression::CaseInsensitiveOption);
    // The matches are collected first and replaced from the last to the first. A nickname is
    // seldom as long as its mention, and going forwards would shift the offsets of the matches
    // still to come.
    QList<QRegularExpressionMatch> matches;
    for (auto it = mention.globalMatch(content); it.hasNext();)
        matches.append(it.next());
    QString result = content;
    for (auto it = matches.crbegin(); it != matches.crend(); ++it) {
        // Drops the three leading characters and the closing bracket: "[\@1001]" leaves "1001".
        const QString account = it->captured().mid(3).chopped(1);
        const AppUserPtr user = DBserver::sharedInstance().loadUserInfo(account);
        // An unknown account shows as itself rather than as an empty name.
        const QString name = user ? user->nickName : account;
        result.replace(it->capturedStart(), it->capturedLength(), QLatin1Char('@') + name);
    }
    return result;
}

// One filled field of the four is enough; a null user gives false.
bool AppCenter::isNeedUpdateHelper(const AppUserPtr& user)
{
    return user && (!user->homeTown.isEmpty() || !user->homeAddress.isEmpty() ||
                    !user->area.isEmpty() || !user->school.isEmpty());
}

qint64 AppCenter::getMakePhoneMethod()
{
    return UserDefaults::standard().integerForKey(QStringLiteral("MakePhoneMethod"));
}
