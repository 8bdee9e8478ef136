/*
 * Creates user records from store rows, server maps, groups and archives, and compares, copies and
 * saves them. The static makers start from a fresh record or fill one handed in, then set the
 * identity fields, often deriving one from another, so the order of assignments matters. AppCenter
 * supplies JIDs, presence and adjusted portraits. The signed-in account travels through
 * encodeWithCoder into a KeyedArchive and returns through unarchiveFromData and initWithCoder,
 * which have to agree on key names.
 */
#include "Base/Model/AppUser.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/KeyedArchive.h"
#include "Base/Model/ServerValue.h"
#include "Base/Tools/AppCenter.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"

using namespace ServerValue;

namespace {

// Records are built by the thousand from store rows; the folder look-up reads files.
const QString& defaultFileSavePath()
{
    // Looked up on the first call and then reused, so a change of the downloads folder while the
    // program runs is not noticed.
    static const QString path = Paths::downloads();
    return path;
}

// Falls back to the record passed in when AppCenter returns null, so a non-null argument gives a
// non-null result. Callers hand on the returned pointer rather than assume it is the one they
// passed.
AppUserPtr withDefaultPortrait(const AppUserPtr& user)
{
    AppUserPtr adjusted = AppCenter::sharedInstance().adjustUserPortrat(user);
    return adjusted ? adjusted : user;
}

} // namespace

// isMsgNoticed and isSelectAble are inherited, so they cannot have initialisers among this class's
// own fields and are set in the body. The makers below start from these values; initWithCoder
// later replaces most of them.
AppUser::AppUser()
{
    isMsgNoticed = true;
    isSelectAble = true;
    sendMsgShortcuts = QStringLiteral("Return");
    fileSavePath = defaultFileSavePath();
}

// Takes infoType from the row, unlike the makers that fix it, and returns the portrait as stored,
// without the default portrait step.
AppUserPtr AppUser::initWithUserInfoResultRow(const QVariantMap& row)
{
    auto user = std::make_shared<AppUser>();
    user->Jid = text(row, QStringLiteral("_jid"));
    user->portrait = text(row, QStringLiteral("_portrait"));
    user->accountPhone = text(row, QStringLiteral("_accountPhone"));
    user->profileId = text(row, QStringLiteral("_profileId"));
    user->nickName = text(row, QStringLiteral("_name"));
    user->birthday = text(row, QStringLiteral("_birthday"));
    user->sex = int32(row, QStringLiteral("_sex"));
    user->homeAddress = text(row, QStringLiteral("_homeAddress"));
    user->area = text(row, QStringLiteral("_area"));
    user->homeTown = text(row, QStringLiteral("_hometown"));
    user->school = text(row, QStringLiteral("_school"));
    user->email = text(row, QStringLiteral("_email"));
    user->mobilePhone = text(row, QStringLiteral("_mobilePhone"));
    user->isActive = columnFlag(row, QStringLiteral("_isActive"));
    user->userType = int32(row, QStringLiteral("_userType"));
    user->infoType = int32(row, QStringLiteral("_infoType"));
    user->eTag = text(row, QStringLiteral("_eTag"));
    // The row is not asked for an account; the profile id stands in for it, so it must be read
    // first.
    user->account = user->profileId;
    return user;
}

AppUserPtr AppUser::initWithServiceInfoResultRow(const QVariantMap& row)
{
    auto user = std::make_shared<AppUser>();
    user->profileId = text(row, QStringLiteral("_serviceId"));
    user->account = user->profileId;
    user->Jid = text(row, QStringLiteral("_serviceJId"));
    user->nickName = text(row, QStringLiteral("_serviceName"));
    user->portrait = text(row, QStringLiteral("_iconUrl"));
    // The kind is fixed here rather than read, so a row of this sort yields a service account
    // whatever it holds.
    user->infoType = InfoServiceAccount;
    return user;
}

// Lays membership data over an existing person, changing that object in place, so other holders of
// the pointer see the new values. The pointer itself is passed by value: a caller that passes null
// gets the new record only through the return value.
AppUserPtr AppUser::initWithOrgMemberInfo(AppUserPtr user, const QVariantMap& row)
{
    if (!user)
        user = std::make_shared<AppUser>();
    user->memberId = text(row, QStringLiteral("_memberId"));
    user->orgId = text(row, QStringLiteral("_orgId"));
    user->remarkableName = text(row, QStringLiteral("_remarkName"));
    user->officePhone = text(row, QStringLiteral("_officeTEL"));
    // The column "_email" means the office address in this row. The personal email, filled from a
    // column of the same name in initWithUserInfoResultRow, is left alone.
    user->officeEmail = text(row, QStringLiteral("_email"));
    user->toPhone = text(row, QStringLiteral("_callNumber"));
    user->answerPhone = text(row, QStringLiteral("_answerNumber"));
    user->callUserId = text(row, QStringLiteral("_callUserId"));
    user->isEnableCall = columnFlag(row, QStringLiteral("_enableCall"));
    user->identityName = text(row, QStringLiteral("_identityName"));
    user->childrenName = text(row, QStringLiteral("_childrenName"));
    user->childerenRelationship = text(row, QStringLiteral("_childerenRelationship"));
    return user;
}

AppUserPtr AppUser::initWithFriendsResultRow(const QVariantMap& row)
{
    auto user = std::make_shared<AppUser>();
    user->profileId = text(row, QStringLiteral("_profileId"));
    user->account = user->profileId;
    user->portrait = text(row, QStringLiteral("_portrait"));
    user->nickName = text(row, QStringLiteral("_name"));
    user->sex = int32(row, QStringLiteral("_sex"));
    // The friend's "_mobilePhone" goes to accountPhone; mobilePhone stays empty on this path.
    user->accountPhone = text(row, QStringLiteral("_mobilePhone"));
    user->Jid = text(row, QStringLiteral("_jid"));
    user->infoType = InfoPerson;
    // Comes last so that the portrait step sees the finished record, its infoType included.
    return withDefaultPortrait(user);
}

// Changes a record handed in directly, and fields outside the profile, such as membership and
// settings, keep their values. Use the returned pointer, as the portrait step may supply the
// result.
AppUserPtr AppUser::initWithUser(AppUserPtr user, const QVariantMap& dic)
{
    if (!user)
        user = std::make_shared<AppUser>();
    user->profileId = text(dic, QStringLiteral("profile-id"));
    // The server gives the account separately from the profile id, so here the two may differ,
    // while the store-row makers copy one from the other.
    user->account = text(dic, QStringLiteral("user-name"));
    user->portrait = text(dic, QStringLiteral("avatar"));
    user->nickName = text(dic, QStringLiteral("name"));
    user->email = text(dic, QStringLiteral("email"));
    user->sex = int32(dic, QStringLiteral("sex"));
    // Two numbers arrive: "mobile" becomes accountPhone and "tel" becomes mobilePhone.
    user->accountPhone = text(dic, QStringLiteral("mobile"));
    user->birthday = text(dic, QStringLiteral("birthday"));
    user->mobilePhone = text(dic, QStringLiteral("tel"));
    user->homeAddress = text(dic, QStringLiteral("address"));
    user->area = text(dic, QStringLiteral("area"));
    user->homeTown = text(dic, QStringLiteral("hometown"));
    user->school = text(dic, QStringLiteral("school"));
    user->userType = int32(dic, QStringLiteral("type"));
    user->isActive = flag(dic, QStringLiteral("actived"));
    user->QRCode = text(dic, QStringLiteral("qr-code"));
    // Without the key a record handed in keeps the tag it had, instead of having it overwritten.
    if (contains(dic, QStringLiteral("modify-time")))
        user->eTag = text(dic, QStringLiteral("modify-time"));
    // Has to stay below the reading of "type", because it overrides that value: a map with type 1
    // and invalid 1 ends with userType 3, and with invalid 0 it keeps 1.
    if (contains(dic, QStringLiteral("invalid")) && int64(dic, QStringLiteral("invalid")) == 1) {
        TLOG_INFO(user->profileId % QStringLiteral("==非Nimbara用户:") % user->nickName);
        user->userType = 3;
    }
    // Built from account, not profileId, so it depends on "user-name" having been read above.
    user->Jid = AppCenter::sharedInstance().userJID(user->account, false);
    user->infoType = InfoPerson;
    return withDefaultPortrait(user);
}

// The friends map is read for a JID but not for a profile id, so the identity is worked out
// backwards: the JID gives profileId, and that gives account.
AppUserPtr AppUser::initWithFriendsDic(const QVariantMap& dic)
{
    auto user = std::make_shared<AppUser>();
    user->portrait = text(dic, QStringLiteral("avatar"));
    user->nickName = text(dic, QStringLiteral("name"));
    user->sex = int32(dic, QStringLiteral("sex"));
    user->accountPhone = text(dic, QStringLiteral("mobile"));
    user->Jid = text(dic, QStringLiteral("jid"));
    user->profileId = AppCenter::getAccountFromJID(user->Jid);
    user->account = user->profileId;
    user->infoType = InfoPerson;
    return withDefaultPortrait(user);
}

// A group has one identifier, its JID, which fills account, profileId and Jid alike, so code that
// looks up a peer by one of them finds the group. A null group yields a blank record, not null;
// its infoType is then the default 0, which equals InfoPerson.
AppUserPtr AppUser::initWithGroup(const std::shared_ptr<AppGroup>& group)
{
    auto user = std::make_shared<AppUser>();
    if (!group)
        return user;
    user->account = group->Jid;
    user->profileId = group->Jid;
    user->Jid = group->Jid;
    user->nickName = group->gName;
    user->portrait = group->gPortrait;
    user->infoType = InfoGroup;
    user->userType = 0;
    return user;
}

void AppUser::initWithAnotherUser(const AppUser& other)
{
    Jid = other.Jid;
    portrait = other.portrait;
    accountPhone = other.accountPhone;
    profileId = other.profileId;
    nickName = other.nickName;
    birthday = other.birthday;
    sex = other.sex;
    homeAddress = other.homeAddress;
    area = other.area;
    homeTown = other.homeTown;
    school = other.school;
    email = other.email;
    mobilePhone = other.mobilePhone;
    isActive = other.isActive;
    userType = other.userType;
    infoType = other.infoType;
    eTag = other.eTag;
    QRCode = other.QRCode;
    // Taken from the profileId copied above; the account of the other record is not read. With
    // profileId "17" and account "ann" in the other record, this one ends with account "17".
    account = profileId;
}

// Compares by value, inherited fields included. Because of the highlight test, a record that
// carries a highlight does not even equal itself.
bool AppUser::sameAs(const AppUser& other) const
{
    // Highlights are set by a search on the record it shows; a record carrying one is never
    // taken for a plain one.
    if (atributeStr || other.atributeStr || numberAtributeStr || other.numberAtributeStr)
        return false;
    // The status text is compared as stored, not through statusText(), so a change of presence
    // alone does not make two records differ. Selection state and counters do count: two records
    // of the same person differ once one of them is selected.
    return Jid == other.Jid && introduction == other.introduction && eTag == other.eTag &&
           memberCount == other.memberCount && isMsgNoticed == other.isMsgNoticed &&
           hasMsgHistory == other.hasMsgHistory && maxMsgIDFromNet == other.maxMsgIDFromNet &&
           isSelected == other.isSelected && isSelectAble == other.isSelectAble &&
           profileId == other.profileId && account == other.account && infoType == other.infoType &&
           userType == other.userType && nickName == other.nickName && portrait == other.portrait &&
           accountPhone == other.accountPhone && mobilePhone == other.mobilePhone &&
           sex == other.sex && birthday == other.birthday && homeAddress == other.homeAddress &&
           area == other.area && homeTown == other.homeTown && school == other.school &&
           email == other.email && QRCode == other.QRCode && isActive == other.isActive &&
           orgId == other.orgId && memberId == other.memberId &&
           remarkableName == other.remarkableName && departmentId == other.departmentId &&
           dutyName == other.dutyName && dutyType == other.dutyType && weight == other.weight &&
           callUserId == other.callUserId && answerPhone == other.answerPhone &&
           toPhone == other.toPhone && isEnableCall == other.isEnableCall &&
           identityName == other.identityName && childrenName == other.childrenName &&
           childerenRelationship == other.childerenRelationship &&
           officePhone == other.officePhone && officeEmail == other.officeEmail &&
           groupJid == other.groupJid && affiliation == other.affiliation &&
           unReadMsgNum == other.unReadMsgNum && draft == other.draft &&
           searchMsgNum == other.searchMsgNum && readStatus == other.readStatus && PW == other.PW &&
           isRememberPW == other.isRememberPW && isAutoLogin == other.isAutoLogin &&
           isSoundNotice == other.isSoundNotice && leaveTime == other.leaveTime &&
           sendMsgShortcuts == other.sendMsgShortcuts && fileSavePath == other.fileSavePath &&
           registerFinished == other.registerFinished && areaNumber == other.areaNumber &&
           rootETag == other.rootETag && GroupsETag == other.GroupsETag &&
           serviceETag == other.serviceETag && adETag == other.adETag &&
           SessionLastAnchor == other.SessionLastAnchor &&
           PhoneBookLastAnchor == other.PhoneBookLastAnchor &&
           PBRelationLastAnchor == other.PBRelationLastAnchor &&
           FriendListLastAnchor == other.FriendListLastAnchor && age == other.age &&
           appVersion == other.appVersion && isAllDataGot == other.isAllDataGot &&
           isAutoLeave == other.isAutoLeave && isShakeNotice == other.isShakeNotice &&
           snipShotCut == other.snipShotCut && adIntervalTime == other.adIntervalTime &&
           isServiceUpdate == other.isServiceUpdate && isUpdate == other.isUpdate &&
           isEnableNotice == other.isEnableNotice && m_statusText == other.m_statusText;
}

// A stored text hides the presence label until setStatusText is given an empty string; from then
// on the label is looked up afresh at each call.
QString AppUser::statusText() const
{
    return m_statusText.isEmpty() ? AppCenter::sharedInstance().getStatusTextWithJid(Jid)
                                  : m_statusText;
}

// Asked of AppCenter at every call and not kept in the record, so sameAs takes no account of it.
bool AppUser::isOnline() const
{
    return AppCenter::sharedInstance().isOnlineWithJid(Jid);
}

void AppUser::setStatusText(const QString& text)
{
    m_statusText = text;
}

// The key strings are the saved format: initWithCoder reads the same ones, and renaming a key on
// one side loses the value. A new setting needs a line in both methods. Fields without a line,
// such as infoType, userType and callUserId, return from an archive with their constructor
// defaults. Entries already in the map under other keys are left there.
void AppUser::encodeWithCoder(QVariantMap& coder) const
{
    const auto put = [&coder](const char* key, const QVariant& value) {
        coder.insert(QString::fromLatin1(key), value);
    };
    put("Jid", Jid);
    put("profileId", profileId);
    put("account", account);
    put("portrait", portrait);
    put("nickName", nickName);
    put("birthday", birthday);
    put("sex", sex);
    put("homeAddress", homeAddress);
    put("area", area);
    put("homeTown", homeTown);
    put("school", school);
    put("email", email);
    put("mobilePhone", mobilePhone);
    put("age", age);
    put("QRCode", QRCode);
    put("eTag", eTag);
    put("rootETag", rootETag);
    put("serviceETag", serviceETag);
    put("adETag", adETag);
    put("adIntervalTime", adIntervalTime);
    put("SessionLastAnchor", SessionLastAnchor);
    put("PhoneBookLastAnchor", PhoneBookLastAnchor);
    put("PBRelationLastAnchor", PBRelationLastAnchor);
    put("FriendListLastAnchor", FriendListLastAnchor);
    put("GroupsETag", GroupsETag);
    put("departmentId", departmentId);
    put("dutyName", dutyName);
    put("dutyType", dutyType);
    put("officePhone", officePhone);
    put("officeEmail", officeEmail);
    put("remarkableName", remarkableName);
    put("isMsgNoticed", isMsgNoticed);
    put("isSoundNotice", isSoundNotice);
    put("isShakeNotice", isShakeNotice);
    put("isRememberPW", isRememberPW);
    put("isAutoLogin", isAutoLogin);
    put("isAutoLeave", isAutoLeave);
    put("leaveTime", leaveTime);
    put("sendMsgShortcuts", sendMsgShortcuts);
    // Goes in as a nested map, not as text, and is read back with toMap.
    put("snipShotCut", snipShotCut);
    put("fileSavePath", fileSavePath);
    put("isActive", isActive);
    put("maxMsgIDFromNet", maxMsgIDFromNet);
    put("isAllDataGot", isAllDataGot);
    put("orgId", orgId);
    put("memberId", memberId);
    put("registerFinished", registerFinished);
    put("accountPhone", accountPhone);
    put("appVersion", appVersion);
    put("areaNumber", areaNumber);
    put("isServiceUpdate", isServiceUpdate);
}

// Starts from a constructed record and then assigns the archived fields without checking that the
// key exists. For a missing key the helpers convert an invalid QVariant, and that result replaces
// the constructor's default, for example the 5 in leaveTime or the "Return" in sendMsgShortcuts.
AppUserPtr AppUser::initWithCoder(const QVariantMap& coder)
{
    auto user = std::make_shared<AppUser>();
    // This text is not empty, so statusText() returns it instead of the presence label until
    // setStatusText replaces it.
    user->m_statusText = QStringLiteral("初始化");
    // This and weight have no key in the archive, so the values set here stand. They differ from
    // the constructor's true and 1, so a freshly constructed record and its restored copy are not
    // equal under sameAs.
    user->isSelectAble = false;
    user->weight = 0;

    const auto str = [&coder](const char* key) {
        return variantText(coder.value(QString::fromLatin1(key)));
    };
    const auto num = [&coder](const char* key) {
        return variantInt64(coder.value(QString::fromLatin1(key)));
    };
    // Flags are read as numbers, and anything but 0 counts as true.
    const auto yes = [&num](const char* key) { return num(key) != 0; };

    user->Jid = str("Jid");
    user->profileId = str("profileId");
    user->account = str("account");
    user->portrait = str("portrait");
    user->nickName = str("nickName");
    user->birthday = str("birthday");
    user->sex = int32(coder, QStringLiteral("sex"));
    user->homeAddress = str("homeAddress");
    user->area = str("area");
    user->homeTown = str("homeTown");
    user->school = str("school");
    user->email = str("email");
    user->mobilePhone = str("mobilePhone");
    user->age = str("age");
    user->QRCode = str("QRCode");
    user->eTag = str("eTag");
    user->rootETag = str("rootETag");
    user->serviceETag = str("serviceETag");
    user->adETag = str("adETag");
    user->adIntervalTime = str("adIntervalTime");
    user->SessionLastAnchor = str("SessionLastAnchor");
    user->PhoneBookLastAnchor = str("PhoneBookLastAnchor");
    user->PBRelationLastAnchor = str("PBRelationLastAnchor");
    user->FriendListLastAnchor = str("FriendListLastAnchor");
    user->GroupsETag = str("GroupsETag");
    user->departmentId = str("departmentId");
    user->dutyName = str("dutyName");
    user->dutyType = str("dutyType");
    user->officePhone = str("officePhone");
    user->officeEmail = str("officeEmail");
    user->remarkableName = str("remarkableName");
    user->isMsgNoticed = yes("isMsgNoticed");
    user->isSoundNotice = yes("isSoundNotice");
    user->isShakeNotice = yes("isShakeNotice");
    user->isRememberPW = yes("isRememberPW");
    user->isAutoLogin = yes("isAutoLogin");
    user->isAutoLeave = yes("isAutoLeave");
    user->leaveTime = num("leaveTime");
    user->sendMsgShortcuts = str("sendMsgShortcuts");
    // Gives an empty map when the key is missing or the value cannot be turned into a map.
    user->snipShotCut = coder.value(QStringLiteral("snipShotCut")).toMap();
    user->fileSavePath = str("fileSavePath");
    user->isActive = yes("isActive");
    user->maxMsgIDFromNet = num("maxMsgIDFromNet");
    user->isAllDataGot = yes("isAllDataGot");
    user->orgId = str("orgId");
    user->memberId = str("memberId");
    user->registerFinished = yes("registerFinished");
    user->accountPhone = str("accountPhone");
    user->appVersion = str("appVersion");
    // Read as unsigned to match the field; the num helper above yields a signed number.
    user->areaNumber = uint64(coder, QStringLiteral("areaNumber"));
    user->isServiceUpdate = yes("isServiceUpdate");
    return user;
}

QByteArray AppUser::archivedData() const
{
    QVariantMap coder;
    encodeWithCoder(coder);
    return KeyedArchive::archivedData(coder);
}

// Reverses archivedData. The result of the archive reader is tested before it is dereferenced, so
// unreadable bytes end in a null pointer, which callers have to check, and not in a record full of
// defaults.
AppUserPtr AppUser::unarchiveFromData(const QByteArray& data)
{
    const auto coder = KeyedArchive::unarchive(data);
    if (!coder)
        return nullptr;
    return initWithCoder(*coder);
}
