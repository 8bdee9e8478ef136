// Readers of the organisation, department and member-profile answers; they write the store.
#include "Base/Model/AppDepartment.h"
#include "Base/Model/AppObject.h"
#include "Base/Model/AppOrganization.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/HeadPhoto.h"
#include "Base/Model/Node.h"
#include "Base/Model/OrgMember.h"
#include "Base/Model/OrgMemberDepartment.h"
#include "Base/Model/orgApplyObject.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XmppRequest.h"
#include "Base/Tools/DateFormat.h"
#include "Base/Tools/Requests/ReplyReaders.h"
#include "Base/Tools/Requests/TablePayload.h"
#include "Base/Tools/SyncTags.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/XMLElement.h"

#include <QtCore/QDateTime>

namespace {

// The format QDateTime parses with, where zzz stands for milliseconds. The shape check in newerTag
// describes the same form with SSS, so the two must be changed together.
const QString TagFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

// A null element gives an empty string, which matches no status code, so callers can test the
// result before they test the pointer.
QString status(const XMLElementPtr& element)
{
    return element ? element->attribute(QStringLiteral("status")) : QString();
}

// Null for a null or childless element. Together with status() this lets a chain over a missing
// payload end in an empty status.
XMLElementPtr lastChild(const XMLElementPtr& element)
{
    return element && !element->children().isEmpty() ? element->children().last() : nullptr;
}

// Compared as trimmed text, so " -1 " counts and a row without the field does not. The callers ask
// this only for a "206" answer; in a "200" the flag is ignored and the row is kept.
bool removed(const QVariantMap& row)
{
    return row.value(QStringLiteral("modify-flag")).toString().trimmed() == QLatin1String("-1");
}

void refreshCachedUsers(const QList<AppUserPtr>& users, bool refresh)
{
    NBCacheManager::sharedInstance().modifyUserInfoDic(users, refresh);
}

// A department row that cannot stand in a tree: no id, or its own parent.
bool usableDepartment(const AppDepartmentPtr& dept)
{
    // Tested before the parent check, so a row whose two ids are both empty is reported as lacking
    // an id and not as its own parent.
    if (dept->departmentId.isEmpty()) {
        TLOG_WARN(QStringLiteral("department row without dept-id skipped"));
        return false;
    }
    if (dept->parentId == dept->departmentId) {
        TLOG_WARN(QStringLiteral("department %1 names itself as parent: skipped")
                      .arg(dept->departmentId));
        return false;
    }
    return true;
}

// Full list ("200") or changes ("206") of one kind of record; other statuses write nothing.
// False when a store call failed.
template <typename Ptr, typename Make, typename Insert, typename Delete>
bool applyRows(const QString& itemStatus, const QList<QVariantMap>& rows, Make make, Insert insert,
               Delete remove, QList<Ptr>* kept = nullptr)
{
    // Having nothing to apply counts as success, and `kept` is left untouched in that case.
    if (itemStatus != QLatin1String("200") && itemStatus != QLatin1String("206"))
        return true;
    QList<Ptr> keep, gone;
    for (const QVariantMap& row : rows) {
        Ptr record = make(row);
        // A null from `make` drops the row from both lists; this is how departments and users
        // without an id are filtered out.
        if (!record)
            continue;
        // With "206", a row flagged -1 goes to `gone` and one flagged 0 to `keep`. With "200" both
        // would be kept.
        if (itemStatus == QLatin1String("206") && removed(row))
            gone.append(record);
        else
            keep.append(record);
    }
    bool ok = true;
    // Removals go first. The store call stands to the left of && here and below, so the insert
    // still runs after a failed removal, while one failure is enough to make the result false.
    if (!gone.isEmpty())
        ok = remove(gone) && ok;
    // Called for an empty list too: a full table of members or places without rows must still
    // reach the replace call, or the old rows would stay.
    ok = insert(keep) && ok;
    // Filled whether or not the store calls succeeded, so only the return value tells if these
    // rows were stored.
    if (kept)
        *kept = keep;
    return ok;
}

AppDepartmentPtr makeDepartment(const QVariantMap& row)
{
    AppDepartmentPtr dept = AppDepartment::initWithDic(row);
    return usableDepartment(dept) ? dept : nullptr;
}

// Both statuses use the same insert call here, unlike members and places, which switch to a
// replace call for a full table.
bool applyDepartments(const QString& itemStatus, const QList<QVariantMap>& rows)
{
    DBserver& store = DBserver::sharedInstance();
    return applyRows<AppDepartmentPtr>(
        itemStatus, rows, makeDepartment,
        [&](const QList<AppDepartmentPtr>& l) { return store.insertDepartmentUseTransaction(l); },
        [&](const QList<AppDepartmentPtr>& l) { return store.deleteDepartmentUseTransaction(l); });
}

bool fullTable(const QString& itemStatus)
{
    return itemStatus == QLatin1String("200");
}

// A full table is the whole state of what it speaks for: the memberships of each person in each
// organisation it names, and all of `person`'s when given. Rows it does not hold go.
bool applyMembers(const QString& itemStatus, const QList<QVariantMap>& rows, const QString& person)
{
    DBserver& store = DBserver::sharedInstance();
    return applyRows<OrgMemberPtr>(
        itemStatus, rows, [](const QVariantMap& row) { return OrgMember::initWithDic(row); },
        [&](const QList<OrgMemberPtr>& l) {
            // parsePersonOMDInfo names the person, so a membership the table lacks is dropped.
            // parseDeptSummary passes an empty person, which limits the replacement to the people
            // and organisations found in the rows.
            return fullTable(itemStatus) ? store.replaceOrg_memberUseTransaction(l, person)
                                         : store.insertOrg_memberUseTransaction(l);
        },
        [&](const QList<OrgMemberPtr>& l) { return store.deleteOrgMemberUseTransaction(l); });
}

// Likewise for places: those in each department the table names, in `department` and below it,
// and all of `person`'s.
bool applyPlaces(const QString& itemStatus, const QList<QVariantMap>& rows, const QString& person,
                 const QString& department)
{
    DBserver& store = DBserver::sharedInstance();
    return applyRows<OrgMemberDepartmentPtr>(
        itemStatus, rows,
        [](const QVariantMap& row) { return OrgMemberDepartment::initWithDic(row); },
        [&](const QList<OrgMemberDepartmentPtr>& l) {
            // The two callers fill opposite arguments: a person's answer gives `person` and no
            // department, a department's answer gives `department` and no person.
            return fullTable(itemStatus)
                       ? store.replaceOrg_member_departmentUseTransaction(l, person, department)
                       : store.insertOrg_member_departmentUseTransaction(l);
        },
        [&](const QList<OrgMemberDepartmentPtr>& l) { return store.deleteO_M_DUseTransaction(l); });
}

// Users of a profile or department answer; removed ones lose their conversations.
bool applyUsers(const QString& itemStatus, const QList<QVariantMap>& rows, bool clearTag,
                bool refresh, QList<AppUserPtr>* kept)
{
    DBserver& store = DBserver::sharedInstance();
    QList<AppUserPtr> keep;
    const bool ok = applyRows<AppUserPtr>(
        itemStatus, rows,
        [clearTag](const QVariantMap& row) {
            AppUserPtr user = AppUser::initWithUser(nullptr, row);
            // A profile id is required; a row without one becomes null here and applyRows skips
            // it.
            if (user->profileId.isEmpty())
                return AppUserPtr();
            // Users from a department answer are stored with an empty tag, while those from a
            // profile answer keep the tag of their row.
            if (clearTag)
                user->eTag = QString();
            return user;
        },
        [&](const QList<AppUserPtr>& l) { return store.insertUserInfoUseTransaction(l); },
        [&](const QList<AppUserPtr>& l) { return store.deleteChatUserUseTransaction(l); }, &keep);
    // The status is tested again because applyRows does not report whether it handled the rows.
    // For other statuses the cache is not called at all.
    if (itemStatus == QLatin1String("200") || itemStatus == QLatin1String("206"))
        refreshCachedUsers(keep, refresh);
    // Assigned for every status, so the caller's list is emptied when nothing was applied and does
    // not keep older entries.
    if (kept)
        *kept = keep;
    return ok;
}

// A request carries either the department itself or a tree node holding one. The pointer form of
// any_cast gives null on a type mismatch instead of throwing, so the two types can be tried in
// turn. A null node, or other data, gives null.
AppDepartmentPtr attachedDepartment(const XmppRequestPtr& request)
{
    if (!request)
        return nullptr;
    if (const auto* dept = std::any_cast<AppDepartmentPtr>(&request->additionalData))
        return *dept;
    if (const auto* node = std::any_cast<NodePtr>(&request->additionalData))
        return *node ? (*node)->nodeDept : nullptr;
    return nullptr;
}

// The signed-in user's record is shown by windows: it changes on the main thread, and only
// while it is still the signed-in one.
void takeOwnProfile(const AppUserPtr& me, const AppUserPtr& row)
{
    // Both records are captured as shared pointers, so they outlive the caller until the main
    // thread runs the block.
    DispatchQueue::main().async([me, row] {
        AppCenter& center = AppCenter::sharedInstance();
        // Compares the records themselves, not their accounts. If another user record took over
        // while the block was waiting, the late answer is dropped.
        if (center.appUser() != me)
            return;
        // Only the fields below are copied. Others on the signed-in record, such as its password
        // and sync tags, stay as they are.
        me->QRCode = row->QRCode;
        me->portrait = row->portrait;
        me->nickName = row->nickName;
        me->sex = row->sex;
        me->birthday = row->birthday;
        me->homeTown = row->homeTown;
        me->homeAddress = row->homeAddress;
        me->school = row->school;
        // Comes last, so the record is handed over with its new values.
        center.addCurrentUser(me);
    });
}

// Reads the request without a null check: the caller has to establish first that there is one.
// Additional data of another type gives an empty tag.
QString attachedTag(const XmppRequestPtr& request)
{
    if (const auto* tag = std::any_cast<QString>(&request->additionalData))
        return *tag;
    return QString();
}

AppOrganizationPtr summaryOrg(const QVariantMap& row, bool withAuthentication)
{
    auto org = std::make_shared<AppOrganization>();
    org->orgId = row.value(QStringLiteral("org-id")).toString();
    org->orgName = row.value(QStringLiteral("name")).toString();
    org->logo = row.value(QStringLiteral("logo")).toString();
    // The numbers are read through text; toInt gives 0 for a missing or unreadable value.
    org->agreeType = row.value(QStringLiteral("agree-type")).toString().toInt();
    org->orgMenberCount = row.value(QStringLiteral("mbr-count")).toString().toInt();
    // Left at the record's default unless asked for; parserOrgInfo asks, parseOrgsInfo does not.
    if (withAuthentication)
        org->authentication = row.value(QStringLiteral("auth")).toString().toInt();
    return org;
}

// From `element` down through single children.
XMLElementPtr descendSingle(XMLElementPtr element)
{
    // Stops at the first element with no child or with several. A payload holding one item that
    // has two children yields the item. A chain of single children ends at a childless leaf, which
    // is why both callers check for children afterwards.
    while (element && element->children().size() == 1)
        element = element->children().first();
    return element;
}

} // namespace

QString AppCenter::newerTag(const QString& current, const QString& candidate)
{
    if (current.isEmpty())
        return candidate;
    if (candidate.isEmpty())
        return current;
    // The shape is checked before parsing; a tag of any other form becomes an invalid QDateTime,
    // which the tests below treat as unreadable.
    const auto read = [](const QString& tag) {
        return DateFormat::hasForm(tag, QStringLiteral("yyyy-MM-dd HH:mm:ss.SSS"))
                   ? QDateTime::fromString(tag, TagFormat)
                   : QDateTime();
    };
    const QDateTime a = read(current);
    const QDateTime b = read(candidate);
    if (!b.isValid())
        return a.isValid() ? current : candidate;
    if (!a.isValid())
        return candidate;
    return b > a ? candidate : current;
}

// Returns the login status, or -1 when there is none to read. Without an item, or with a "404", it
// leaves early and changes nothing. With an unreadable status it still writes the counts and the
// user's flag.
qint64 AppCenter::parseGetLogInStatus(const XMLElementPtr& iq)
{
    const XMLElementPtr payload = ReplyReaders::payload(iq);
    const XMLElementPtr item = payload ? payload->elementForName(QStringLiteral("item")) : nullptr;
    if (!item || status(item) == QLatin1String("404"))
        return -1;
    const QVariantMap row = TablePayload::firstRow(item);
    bool known = false;
    // toLongLong gives 0 both for "0" and for bad text, so `known` tells them apart: "3" gives 3,
    // while an empty text gives -1.
    const qint64 loginStatus =
        row.value(QStringLiteral("login-status")).toString().toLongLong(&known);
    AppObjectPtr object = appObj();
    if (!object) {
        object = std::make_shared<AppObject>();
        setAppObj(object);
    }
    object->orgAdminNum = row.value(QStringLiteral("admin-count")).toString().toLongLong();
    object->orgApplyNum = row.value(QStringLiteral("apply-count")).toString().toLongLong();
    object->orgJoinedNum = row.value(QStringLiteral("join-count")).toString().toLongLong();
    object->AdminOrgID = row.value(QStringLiteral("admin-org")).toString();
    const qint64 result = known ? loginStatus : -1;
    if (const AppUserPtr user = appUser()) {
        // Only 3 counts as finished. An unreadable status has become -1 by now, so it resets the
        // flag to false.
        user->registerFinished = result == 3;
        addCurrentUser(user);
    }
    return result;
}

// Applies the answer about one person, whose items are told apart by position: profile,
// memberships, places. It returns true only when some item brought a newer tag and every store
// call succeeded; false can therefore follow an answer whose rows were stored.
bool AppCenter::parsePersonOMDInfo(const XmppRequestPtr& request)
{
    const XMLElementPtr operate = request ? ReplyReaders::payload(request->myIQ) : nullptr;
    // Also covers a null request or payload, whose status is empty, so `operate` can be
    // dereferenced from here on.
    if (status(operate) != QLatin1String("200"))
        return false;
    const QString sentTag = attachedTag(request);
    QString newest = sentTag;
    bool stored = true;
    // The person the answer is about: the profile row's, else the one the request named.
    QString person = operate->attribute(QStringLiteral("data"));
    const QList<XMLElementPtr> items = operate->children();
    for (qsizetype i = 0; i < items.size(); ++i) {
        const XMLElementPtr& item = items.at(i);
        const QString itemStatus = status(item);
        // Taken before the status filter, so an item that brings no rows can still move the tag.
        newest = newerTag(newest, item->attribute(QStringLiteral("etag")));
        // A missing profile ends the whole answer. As this is the first item, nothing has been
        // stored yet.
        if (i == 0 && itemStatus == QLatin1String("404"))
            return false;
        if (itemStatus != QLatin1String("200") && itemStatus != QLatin1String("206"))
            continue;
        const QList<QVariantMap> rows = TablePayload::rows(item);
        if (i == 0) {
            QList<AppUserPtr> kept;
            stored = applyUsers(itemStatus, rows, false, true, &kept) && stored;
            // Must happen before the later items are handled: their full tables replace the rows
            // of this person.
            if (!kept.isEmpty())
                person = kept.first()->profileId;
            // Only a full profile speaks for every field of the signed-in user's own.
            const AppUserPtr me = appUser();
            if (me && itemStatus == QLatin1String("200")) {
                for (const AppUserPtr& user : std::as_const(kept)) {
                    if (user->account == me->account)
                        takeOwnProfile(me, user);
                }
            }
        } else if (i == 1) {
            stored = applyMembers(itemStatus, rows, person) && stored;
        } else if (i == 2) {
            // The empty department means that no department's places are replaced as a whole; only
            // the person and the departments in the rows count.
            stored = applyPlaces(itemStatus, rows, person, QString()) && stored;
        }
    }
    if (newest == sentTag)
        return false;
    // The old tag is kept after a partial store, so the next request does not claim a state the
    // store lacks.
    if (!stored) {
        TLOG_WARN(QStringLiteral("member profile not stored in full: its tag stays"));
        return false;
    }
    DBserver::sharedInstance().updateUserInfoEtag(newest,
                                                  operate->attribute(QStringLiteral("data")));
    return true;
}

bool AppCenter::parseMyDetailInfo(const XmppRequestPtr& request, const QString& password)
{
    // Taken before parsePersonOMDInfo stores anything, so the mark given to SyncTags::move
    // predates the writes of this answer.
    const DBserver::WriteMark mark = DBserver::sharedInstance().writeMark();
    if (!parsePersonOMDInfo(request))
        return false;
    // The answer has been stored by now, so this is still a success, though there is no record to
    // take the password or the tag.
    const AppUserPtr me = appUser();
    if (!me)
        return true;
    // Rereads the profile just written, so the signed-in record follows what the store really
    // holds.
    if (const AppUserPtr stored = DBserver::sharedInstance().loadUserInfo(me->account))
        me->initWithAnotherUser(*stored);
    // Set after the copy from the stored record, so the password given here stands whatever the
    // copy brought.
    me->PW = password;
    addCurrentUser(me);
    // The profile row holds the tag of the answer just stored.
    SyncTags::move(&AppUser::eTag, me->eTag, mark);
    return true;
}

void AppCenter::parseOrgsInfoDetail(const XMLElementPtr& iq)
{
    const XMLElementPtr operate = ReplyReaders::payload(iq);
    const XMLElementPtr item = operate ? operate->elementForName(QStringLiteral("item")) : nullptr;
    QList<AppOrganizationPtr> orgs;
    for (const QVariantMap& row : TablePayload::rows(item)) {
        AppOrganizationPtr org = AppOrganization::initWithDic(row);
        // Rows without an organisation id are dropped before the store sees them.
        if (org && !org->orgId.isEmpty())
            orgs.append(org);
    }
    DBserver& store = DBserver::sharedInstance();
    if (!store.insertOrgUseTransaction(orgs))
        TLOG_WARN(QStringLiteral("organisations not stored"));
    // Runs after the insert, because the store gets only the id here and not the record.
    for (const AppOrganizationPtr& org : std::as_const(orgs)) {
        if (org->type == 6)
            store.makeExternalNameFromEduId(org->orgId);
    }
}

QList<AppOrganizationPtr> AppCenter::parseOrgsInfo(const XMLElementPtr& iq)
{
    QList<AppOrganizationPtr> orgs;
    // The list may sit below several single wrappers, so the depth is found by descending and not
    // fixed here.
    const XMLElementPtr reached = descendSingle(ReplyReaders::payload(iq));
    if (!reached || reached->children().isEmpty())
        return orgs;
    for (const QVariantMap& row : TablePayload::rows(reached))
        orgs.append(summaryOrg(row, false));
    return orgs;
}

AppOrganizationPtr AppCenter::parseOrgInfo(const XMLElementPtr& iq)
{
    const QList<AppOrganizationPtr> orgs = parseOrgsInfo(iq);
    return orgs.isEmpty() ? nullptr : orgs.first();
}

// Unlike parseOrgsInfo, this reads the last child of the payload at a fixed depth, insists on its
// "200", and fills in the authentication value.
QList<AppOrganizationPtr> AppCenter::parserOrgInfo(const XMLElementPtr& iq)
{
    QList<AppOrganizationPtr> orgs;
    const XMLElementPtr item = lastChild(ReplyReaders::payload(iq));
    if (status(item) != QLatin1String("200"))
        return orgs;
    for (const QVariantMap& row : TablePayload::rows(item))
        orgs.append(summaryOrg(row, true));
    return orgs;
}

// Gives the status of the last item; it is empty when the payload is missing or has no children.
QString AppCenter::parserSearchOrgResult(const XMLElementPtr& iq)
{
    return status(lastChild(ReplyReaders::payload(iq)));
}

// No value means the request as a whole was refused with "403". Otherwise the list has at least
// one entry: the item's status, followed by the application ids when that status is "200". Two
// rows give "200", id, id; a missing payload gives a single empty string.
std::optional<QStringList> AppCenter::parserApplyOrg(const XMLElementPtr& iq)
{
    const XMLElementPtr operate = ReplyReaders::payload(iq);
    if (status(operate) == QLatin1String("403"))
        return std::nullopt;
    const XMLElementPtr item = lastChild(operate);
    QStringList result{status(item)};
    if (result.first() == QLatin1String("200")) {
        for (const QVariantMap& row : TablePayload::rows(item))
            result.append(row.value(QStringLiteral("member-apply-id")).toString());
    }
    return result;
}

QList<orgApplyObjectPtr> AppCenter::parserApplyORGStatus(const XMLElementPtr& iq)
{
    QList<orgApplyObjectPtr> applications;
    const XMLElementPtr item = lastChild(ReplyReaders::payload(iq));
    if (status(item) != QLatin1String("200"))
        return applications;
    for (const QVariantMap& row : TablePayload::rows(item)) {
        auto application = std::make_shared<orgApplyObject>();
        application->memberApplyId = row.value(QStringLiteral("member-apply-id")).toString();
        application->orgId = row.value(QStringLiteral("org-id")).toString();
        // An unreadable join status becomes 0.
        application->joinStatus = row.value(QStringLiteral("join-status")).toString().toLongLong();
        applications.append(application);
    }
    return applications;
}

// The status is read from the payload itself, not from an item inside it.
QString AppCenter::parserCodeJoinOrg(const XMLElementPtr& iq)
{
    const QString result = status(ReplyReaders::payload(iq));
    TLOG_DEBUG(QStringLiteral("验证码申请加入组织状态 ---- %1").arg(result));
    return result;
}

QString AppCenter::parseMyOMDInfo(const XMLElementPtr& iq)
{
    const XMLElementPtr reached = descendSingle(ReplyReaders::payload(iq));
    // A payload with three items stops the descent at once, so the status tested is the payload's
    // own, and the profile id then comes from the first row of its first item.
    if (status(reached) != QLatin1String("200") || !reached || reached->children().isEmpty())
        return QString();
    return TablePayload::firstRow(reached->children().first())
        .value(QStringLiteral("profile-id"))
        .toString();
}

QString AppCenter::parserExitOrgText(const XMLElementPtr& iq)
{
    const XMLElementPtr operate = ReplyReaders::payload(iq);
    const QString text = operate ? operate->attribute(QStringLiteral("text")) : QString();
    TLOG_DEBUG(QStringLiteral("退出组织状态码 ---- %1").arg(text));
    return text;
}

// Stores the user's root departments from the first item and moves the root tag. False covers a
// failed store, no signed-in user and an unchanged tag, so it does not mean that nothing was
// written.
bool AppCenter::parseRootDeptSummary(const XmppRequestPtr& request)
{
    const XMLElementPtr operate = request ? ReplyReaders::payload(request->myIQ) : nullptr;
    if (status(operate) != QLatin1String("200") || operate->children().isEmpty())
        return false;
    const XMLElementPtr item = operate->children().first();
    const QString itemStatus = status(item);
    const QString tag = item->attribute(QStringLiteral("etag"));
    DBserver& store = DBserver::sharedInstance();
    // Taken before the deletes and inserts below, so that it predates them when the tag is moved.
    const DBserver::WriteMark mark = store.writeMark();
    const AppUserPtr me = appUser();
    bool ok = true;
    // With any other status nothing is stored and `ok` stays true, so the tag can still move.
    if (itemStatus == QLatin1String("200") || itemStatus == QLatin1String("206")) {
        QList<AppDepartmentPtr> kept, gone;
        // Splits the rows as applyRows does, but a removed row here also ends a membership.
        for (const QVariantMap& row : TablePayload::rows(item)) {
            const AppDepartmentPtr dept = makeDepartment(row);
            if (!dept)
                continue;
            if (itemStatus == QLatin1String("206") && removed(row)) {
                gone.append(dept);
                // Without its root department the user is no longer in that organisation.
                store.deleteOrgMemberByOrgID(dept->orgId, me ? me->profileId : QString());
            } else {
                kept.append(dept);
            }
        }
        if (!gone.isEmpty())
            ok = store.deleteDepartmentUseTransaction(gone);
        ok = store.insertDepartmentUseTransaction(kept) && ok;
    }
    // A plain comparison, unlike newerTag: any tag that differs is passed on, even an earlier one.
    if (!ok || !me || tag == me->rootETag)
        return false;
    return SyncTags::move(&AppUser::rootETag, tag, mark);
}

// Applies the answer about one department, with its items told apart by position: two lists of
// departments, then users, memberships and places. The result follows the same rule as
// parsePersonOMDInfo: a newer tag, and everything stored.
bool AppCenter::parseDeptSummary(const XmppRequestPtr& request)
{
    const XMLElementPtr operate = request ? ReplyReaders::payload(request->myIQ) : nullptr;
    const AppDepartmentPtr dept = attachedDepartment(request);
    if (status(operate) != QLatin1String("200") || !dept)
        return false;
    QString newest = dept->eTag;
    bool stored = true;
    const QList<XMLElementPtr> items = operate->children();
    for (qsizetype i = 0; i < items.size(); ++i) {
        const XMLElementPtr& item = items.at(i);
        // Tags of items past the fifth count as well, although their rows are skipped below.
        newest = newerTag(newest, item->attribute(QStringLiteral("etag")));
        const QString itemStatus = status(item);
        if (i > 4 || (itemStatus != QLatin1String("200") && itemStatus != QLatin1String("206")))
            continue;
        const QList<QVariantMap> rows = TablePayload::rows(item);
        switch (i) {
        case 0:
        case 1:
            stored = applyDepartments(itemStatus, rows) && stored;
            break;
        case 2:
            // The flags clear the users' own tags and ask for no refresh in the cache.
            stored = applyUsers(itemStatus, rows, true, false, nullptr) && stored;
            break;
        case 3:
            stored = applyMembers(itemStatus, rows, QString()) && stored;
            break;
        // Only index 4 gets here, since higher ones were skipped above.
        default:
            stored = applyPlaces(itemStatus, rows, QString(), dept->departmentId) && stored;
            break;
        }
    }
    // If the department's tag is at 10:00 and the items carry 09:00 and 10:00, `newest` is
    // unchanged and the result is false, even though the rows were applied.
    if (newest == dept->eTag)
        return false;
    if (!stored) {
        TLOG_WARN(QStringLiteral("department %1 not stored in full: its tag stays")
                      .arg(dept->departmentId));
        return false;
    }
    DBserver::sharedInstance().updateDeptEtag(newest, dept->departmentId);
    // The attached record is updated along with the store, so a later answer for the same record
    // is measured against the new tag.
    dept->eTag = newest;
    return true;
}

void AppCenter::parseUserInfoSummary(const XMLElementPtr& iq)
{
    const XMLElementPtr payload = ReplyReaders::payload(iq);
    if (!payload)
        return;
    QList<AppUserPtr> users;
    for (const XMLElementPtr& item : payload->elementsForName(QStringLiteral("item"))) {
        for (const QVariantMap& row : TablePayload::rows(item)) {
            auto user = std::make_shared<AppUser>();
            user->profileId = row.value(QStringLiteral("profile-id")).toString();
            if (user->profileId.isEmpty())
                continue;
            // The profile id doubles as the account, and the JID below is built from it, so this
            // must be set first.
            user->account = user->profileId;
            user->portrait = row.value(QStringLiteral("avatar")).toString();
            user->nickName = row.value(QStringLiteral("name")).toString();
            user->sex = row.value(QStringLiteral("sex")).toString().toInt();
            user->userType = row.value(QStringLiteral("type")).toString().toInt();
            user->Jid = userJID(user->account, false);
            // Called once the portrait is in place, since it adjusts the record it is given.
            adjustUserPortrat(user);
            user->infoType = AppUser::InfoPerson;
            users.append(user);
        }
    }
    DBserver::sharedInstance().insertUserInfoSummaryUseTransaction(users);
    refreshCachedUsers(users, false);
}

// The found users are only returned: neither the store nor the user cache is touched. Rows come
// from the payload's first child alone.
QList<AppUserPtr> AppCenter::parseSearchUserProfile(const XMLElementPtr& iq)
{
    QList<AppUserPtr> users;
    const XMLElementPtr payload = ReplyReaders::payload(iq);
    if (status(payload) != QLatin1String("200") || payload->children().isEmpty())
        return users;
    for (const QVariantMap& row : TablePayload::rows(payload->children().first()))
        users.append(AppUser::initWithUser(nullptr, row));
    return users;
}

QList<HeadPhotoPtr> AppCenter::parseHeadPhotos(const XMLElementPtr& iq)
{
    QList<HeadPhotoPtr> photos;
    const XMLElementPtr payload = ReplyReaders::payload(iq);
    const QList<XMLElementPtr> fields =
        payload ? payload->elementsForName(QStringLiteral("field")) : QList<XMLElementPtr>();
    // The photos are children of the second field, so fewer than two fields means there are none,
    // and at(1) would be out of range.
    if (fields.size() <= 1)
        return photos;
    for (const XMLElementPtr& child : fields.at(1)->children()) {
        auto photo = std::make_shared<HeadPhoto>();
        photo->urlStr = child->stringValue();
        photos.append(photo);
    }
    return photos;
}
