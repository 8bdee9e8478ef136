/*
 * Checks the user record against its sources: result rows for profiles, friends, services and
 * organization members, server dictionaries, a group shown as a chat peer, another user, and the
 * archive. Each source fills its own part of the record, so the tests look both at what is read
 * and at what must stay untouched, such as settings, sync anchors and the password. What an absent
 * value means depends on the reader: a column or archive key that is missing gives empty, false or
 * 0, while a new record starts with its own defaults.
 */
#include "Base/Model/AppUser.h"
#include "Base/Model/AppGroup.h"
#include "Base/Tools/AppCenter.h"

#include <gtest/gtest.h>

namespace {

// The two flags are 0 on purpose. A new record has both isActive and isSoundNotice set to true, so
// a test can tell whether the reader took the column or left the default.
QVariantMap userInfoRow()
{
    return {
        {QStringLiteral("_jid"), QStringLiteral("1001@q")},
        {QStringLiteral("_portrait"), QStringLiteral("http://files/a.png")},
        {QStringLiteral("_accountPhone"), QStringLiteral("13800000000")},
        {QStringLiteral("_profileId"), QStringLiteral("1001")},
        {QStringLiteral("_name"), QStringLiteral("张三")},
        {QStringLiteral("_birthday"), QStringLiteral("1990-01-01")},
        {QStringLiteral("_sex"), QVariant(qint64(1))},
        {QStringLiteral("_homeAddress"), QStringLiteral("home")},
        {QStringLiteral("_area"), QStringLiteral("area")},
        {QStringLiteral("_hometown"), QStringLiteral("town")},
        {QStringLiteral("_school"), QStringLiteral("school")},
        {QStringLiteral("_email"), QStringLiteral("a@b.c")},
        {QStringLiteral("_mobilePhone"), QStringLiteral("010-1234")},
        {QStringLiteral("_isActive"), QVariant(qint64(0))},
        {QStringLiteral("_userType"), QVariant(qint64(1))},
        {QStringLiteral("_infoType"), QVariant(qint64(4))},
        {QStringLiteral("_eTag"), QStringLiteral("2016-01-01")},
        {QStringLiteral("_isSoundNotice"), QVariant(qint64(0))},
    };
}

} // namespace

TEST(AppUser, NewRecordHasDefaults)
{
    AppUser user;
    // These defaults belong to a record created in code. Rows and archives that lack the value
    // give false or 0 instead, which later tests rely on.
    EXPECT_TRUE(user.isMsgNoticed);
    EXPECT_TRUE(user.isSelectAble);
    EXPECT_TRUE(user.isActive);
    EXPECT_TRUE(user.isSoundNotice);
    EXPECT_FALSE(user.isShakeNotice);
    EXPECT_EQ(user.weight, 1);
    EXPECT_EQ(user.leaveTime, 5);
    EXPECT_EQ(user.sendMsgShortcuts, QStringLiteral("Return"));
    EXPECT_FALSE(user.fileSavePath.isEmpty());
    EXPECT_TRUE(user.profileId.isEmpty());
    // A new record has no status text; one read from an archive does, as the round trip shows.
    EXPECT_TRUE(user.storedStatusText().isEmpty());
}

TEST(AppUser, UserInfoRow)
{
    const auto user = AppUser::initWithUserInfoResultRow(userInfoRow());
    EXPECT_EQ(user->Jid, QStringLiteral("1001@q"));
    EXPECT_EQ(user->profileId, QStringLiteral("1001"));
    // The row has no account column, so the profile id serves as the account.
    EXPECT_EQ(user->account, QStringLiteral("1001"));
    EXPECT_EQ(user->nickName, QStringLiteral("张三"));
    // Two phone numbers are kept apart: accountPhone belongs to the account, while mobilePhone is
    // the contact number from the column of that name.
    EXPECT_EQ(user->accountPhone, QStringLiteral("13800000000"));
    EXPECT_EQ(user->mobilePhone, QStringLiteral("010-1234"));
    EXPECT_EQ(user->homeTown, QStringLiteral("town"));
    EXPECT_EQ(user->sex, 1);
    EXPECT_FALSE(user->isActive);
    EXPECT_EQ(user->userType, 1);
    EXPECT_EQ(user->infoType, 4);
    EXPECT_EQ(user->eTag, QStringLiteral("2016-01-01"));
    // Settings of the signed-in user come from the archive, not from this table.
    EXPECT_TRUE(user->isSoundNotice);
}

TEST(AppUser, RowsWithMissingOrBadColumns)
{
    // The second row holds text where a number is expected, a double far beyond the int range,
    // bytes that are not valid UTF-8 and a very long Jid. None of this may stop the reader.
    const QVariantMap rows[] = {
        {},
        {{QStringLiteral("_sex"), QStringLiteral("not a number")},
         {QStringLiteral("_userType"), QVariant(1e40)},
         {QStringLiteral("_name"), QVariant(QByteArray("\xc3\x28\xa0\xa1", 4))},
         {QStringLiteral("_jid"), QString(100000, QLatin1Char('j'))}},
    };
    for (const auto& row : rows) {
        const auto user = AppUser::initWithUserInfoResultRow(row);
        // A missing flag column reads as 0, unlike the default of a new record.
        EXPECT_FALSE(user->isActive);
        EXPECT_EQ(user->sex, 0);
        EXPECT_TRUE(user->profileId.isEmpty());
        EXPECT_TRUE(user->account.isEmpty());
    }
    const auto odd = AppUser::initWithUserInfoResultRow(rows[1]);
    // The value 1e40 does not fit an int and is held at the largest int instead of wrapping round.
    EXPECT_EQ(odd->userType, std::numeric_limits<int>::max());
    // Long text is not cut on reading.
    EXPECT_EQ(odd->Jid.size(), 100000);
}

TEST(AppUser, ColumnNamesAreReadIgnoringCase)
{
    // One key is in capitals and the other in mixed case, yet both must reach their fields.
    const auto user =
        AppUser::initWithUserInfoResultRow({{QStringLiteral("_PROFILEID"), QStringLiteral("7")},
                                            {QStringLiteral("_Name"), QStringLiteral("n")}});
    EXPECT_EQ(user->profileId, QStringLiteral("7"));
    EXPECT_EQ(user->nickName, QStringLiteral("n"));
}

TEST(AppUser, ServiceInfoRow)
{
    const auto user = AppUser::initWithServiceInfoResultRow(
        {{QStringLiteral("_serviceId"), QStringLiteral("svc")},
         {QStringLiteral("_serviceJId"), QStringLiteral("svc@service.q")},
         {QStringLiteral("_serviceName"), QStringLiteral("Service")},
         {QStringLiteral("_iconUrl"), QStringLiteral("http://icon")}});
    // The service id fills both profileId and account, much as the profile id does in a user row.
    EXPECT_EQ(user->profileId, QStringLiteral("svc"));
    EXPECT_EQ(user->account, QStringLiteral("svc"));
    EXPECT_EQ(user->Jid, QStringLiteral("svc@service.q"));
    EXPECT_EQ(user->nickName, QStringLiteral("Service"));
    EXPECT_EQ(user->portrait, QStringLiteral("http://icon"));
    // The row has no type column; the reader itself marks the record as a service account.
    EXPECT_EQ(user->infoType, AppUser::InfoServiceAccount);
}

TEST(AppUser, OrgMemberRowFillsMembershipOnly)
{
    auto user = AppUser::initWithUserInfoResultRow(userInfoRow());
    // Set beforehand so that the missing column has something to clear; an untouched field would
    // otherwise look the same as an emptied one.
    user->officeEmail = QStringLiteral("old@office");
    // The row also carries a _profileId of "other". It must not replace the profile already in the
    // record, because this reader adds membership data only.
    const auto same = AppUser::initWithOrgMemberInfo(
        user, {{QStringLiteral("_memberId"), QStringLiteral("m1")},
               {QStringLiteral("_orgId"), QStringLiteral("o1")},
               {QStringLiteral("_remarkName"), QStringLiteral("老张")},
               {QStringLiteral("_callNumber"), QStringLiteral("to")},
               {QStringLiteral("_answerNumber"), QStringLiteral("answer")},
               {QStringLiteral("_enableCall"), QVariant(qint64(1))},
               {QStringLiteral("_identityName"), QStringLiteral("老师")},
               {QStringLiteral("_profileId"), QStringLiteral("other")},
               {QStringLiteral("_Number"), QStringLiteral("9")}});
    // The record passed in is filled and returned, so other holders of the pointer see the
    // membership too.
    EXPECT_EQ(same.get(), user.get());
    EXPECT_EQ(user->memberId, QStringLiteral("m1"));
    EXPECT_EQ(user->remarkableName, QStringLiteral("老张"));
    EXPECT_EQ(user->toPhone, QStringLiteral("to"));
    EXPECT_EQ(user->answerPhone, QStringLiteral("answer"));
    EXPECT_TRUE(user->isEnableCall);
    EXPECT_EQ(user->identityName, QStringLiteral("老师"));
    // The row's own columns are assigned even when missing; the profile stays.
    EXPECT_TRUE(user->officeEmail.isEmpty());
    EXPECT_EQ(user->profileId, QStringLiteral("1001"));
    EXPECT_EQ(user->nickName, QStringLiteral("张三"));

    // Without a record to fill, a new one is created, so the caller gets a usable pointer even for
    // an empty row.
    const auto fresh = AppUser::initWithOrgMemberInfo(nullptr, {});
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->memberId.isEmpty());
}

TEST(AppUser, GroupAsPeer)
{
    auto group = std::make_shared<AppGroup>();
    group->Jid = QStringLiteral("g1@conference.q");
    group->gName = QStringLiteral("项目组");
    group->gPortrait = QStringLiteral("http://g.png");
    const auto user = AppUser::initWithGroup(group);
    EXPECT_EQ(user->infoType, AppUser::InfoGroup);
    EXPECT_EQ(user->userType, 0);
    // A group has no profile id of its own, so its Jid stands in for profileId and account, and
    // code that looks up a peer by any of the three finds the same value.
    EXPECT_EQ(user->profileId, group->Jid);
    EXPECT_EQ(user->account, group->Jid);
    EXPECT_EQ(user->Jid, group->Jid);
    EXPECT_EQ(user->nickName, group->gName);
    EXPECT_EQ(user->portrait, group->gPortrait);
}

TEST(AppUser, ProfileCopyKeepsSettingsAndAnchors)
{
    const auto source = AppUser::initWithUserInfoResultRow(userInfoRow());
    source->QRCode = QStringLiteral("qr");
    // The account is not copied; the target takes the source's profileId instead, so this text
    // must not turn up below.
    source->account = QStringLiteral("ignored");
    source->rootETag = QStringLiteral("source-anchor");

    AppUser target;
    // Sign-in settings, anchors, organization and password belong to the target. The source has a
    // different rootETag, so a copy that overwrote it would be noticed.
    target.isAutoLogin = true;
    target.rootETag = QStringLiteral("kept");
    target.orgId = QStringLiteral("org");
    target.PW = QStringLiteral("secret");
    target.initWithAnotherUser(*source);

    EXPECT_EQ(target.Jid, source->Jid);
    EXPECT_EQ(target.nickName, source->nickName);
    EXPECT_EQ(target.QRCode, QStringLiteral("qr"));
    EXPECT_EQ(target.eTag, source->eTag);
    EXPECT_EQ(target.infoType, 4);
    // The source row says inactive while a new record is active, so false proves that the flag was
    // copied.
    EXPECT_FALSE(target.isActive);
    EXPECT_EQ(target.account, source->profileId);
    EXPECT_TRUE(target.isAutoLogin);
    EXPECT_EQ(target.rootETag, QStringLiteral("kept"));
    EXPECT_EQ(target.orgId, QStringLiteral("org"));
    EXPECT_EQ(target.PW, QStringLiteral("secret"));
}

TEST(AppUser, ArchiveRoundTrip)
{
    // Many of the values are the opposite of the defaults, such as isMsgNoticed false and
    // leaveTime 15, so a field that is not restored cannot pass by chance.
    AppUser user;
    user.Jid = QStringLiteral("1001@q");
    user.profileId = QStringLiteral("1001");
    user.account = QStringLiteral("1001");
    user.nickName = QStringLiteral("张三");
    user.sex = 1;
    user.FriendListLastAnchor = QStringLiteral("anchor");
    user.GroupsETag = QStringLiteral("groups");
    user.remarkableName = QStringLiteral("老张");
    user.isMsgNoticed = false;
    user.isAutoLogin = true;
    user.isRememberPW = true;
    user.leaveTime = 15;
    user.sendMsgShortcuts = QStringLiteral("⌘＋Return");
    user.snipShotCut = {{QStringLiteral("key"), QStringLiteral("A")}};
    user.fileSavePath = QStringLiteral("/tmp/files");
    user.isActive = false;
    // This is 2^53 + 1, the first whole number that a double cannot hold. Storing it as a
    // floating-point value would bring back 9007199254740992.
    user.maxMsgIDFromNet = 9007199254740993LL;
    user.registerFinished = true;
    user.accountPhone = QStringLiteral("13800000000");
    // The largest unsigned 64-bit value fits neither a signed 64-bit integer nor a double, so the
    // archive has to keep it as unsigned.
    user.areaNumber = std::numeric_limits<quint64>::max();
    user.isServiceUpdate = true;
    // The draft has no archive key; it is set here only to show that it gets lost.
    user.draft = QStringLiteral("not archived");

    const auto back = AppUser::unarchiveFromData(user.archivedData());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Jid, user.Jid);
    EXPECT_EQ(back->profileId, user.profileId);
    EXPECT_EQ(back->nickName, user.nickName);
    EXPECT_EQ(back->sex, 1);
    EXPECT_EQ(back->FriendListLastAnchor, QStringLiteral("anchor"));
    EXPECT_EQ(back->GroupsETag, QStringLiteral("groups"));
    EXPECT_EQ(back->remarkableName, QStringLiteral("老张"));
    EXPECT_FALSE(back->isMsgNoticed);
    EXPECT_TRUE(back->isAutoLogin);
    EXPECT_TRUE(back->isRememberPW);
    EXPECT_EQ(back->leaveTime, 15);
    EXPECT_EQ(back->sendMsgShortcuts, user.sendMsgShortcuts);
    EXPECT_EQ(back->snipShotCut, user.snipShotCut);
    EXPECT_EQ(back->fileSavePath, QStringLiteral("/tmp/files"));
    EXPECT_FALSE(back->isActive);
    EXPECT_EQ(back->maxMsgIDFromNet, 9007199254740993LL);
    EXPECT_TRUE(back->registerFinished);
    EXPECT_EQ(back->accountPhone, user.accountPhone);
    EXPECT_EQ(back->areaNumber, std::numeric_limits<quint64>::max());
    EXPECT_TRUE(back->isServiceUpdate);
    // Fields without a key keep the reader's start values.
    EXPECT_TRUE(back->draft.isEmpty());
    // A new record has weight 1 and is selectable, but the archive reader starts from 0 and false.
    // Code that needs other values has to set them after reading.
    EXPECT_EQ(back->weight, 0);
    EXPECT_FALSE(back->isSelectAble);
    EXPECT_EQ(back->storedStatusText(), QStringLiteral("初始化"));
}

TEST(AppUser, ArchiveNeverHoldsThePassword)
{
    AppUser user;
    user.account = QStringLiteral("1001");
    user.PW = QStringLiteral("Pa55-wörd-密码");
    user.isRememberPW = true;

    // Looks at the key map first and then at the raw bytes, so a password stored under another key
    // would be found as well.
    QVariantMap coder;
    user.encodeWithCoder(coder);
    EXPECT_FALSE(coder.contains(QStringLiteral("PW")));

    const QByteArray bytes = user.archivedData();
    EXPECT_FALSE(bytes.contains(user.PW.toUtf8()));
    // utf16() gives two bytes for each code unit, hence the size times 2.
    const QByteArray utf16LE(reinterpret_cast<const char*>(user.PW.utf16()), user.PW.size() * 2);
    EXPECT_FALSE(bytes.contains(utf16LE));
    QByteArray utf16BE;
    // Builds the same text with the high byte first, so the unit 0x5BC6 becomes 5B C6. QDataStream
    // writes strings in this order by default, so the other two searches could miss it.
    for (const QChar c : user.PW) {
        utf16BE.append(char(c.unicode() >> 8));
        utf16BE.append(char(c.unicode() & 0xff));
    }
    EXPECT_FALSE(bytes.contains(utf16BE));

    const auto back = AppUser::unarchiveFromData(bytes);
    ASSERT_TRUE(back);
    // The wish to remember the password survives while the password itself does not, so it has to
    // come from elsewhere after reading.
    EXPECT_TRUE(back->PW.isEmpty());
    EXPECT_TRUE(back->isRememberPW);
}

TEST(AppUser, MissingArchiveKeysGiveEmptyFalseOrZero)
{
    // An archive written before these keys existed.
    AppUser user;
    // A full map is written first and then thinned out, so what is missing below comes from the
    // removed keys alone.
    QVariantMap coder;
    user.encodeWithCoder(coder);
    for (const char* key :
         {"isServiceUpdate", "FriendListLastAnchor", "isMsgNoticed", "isSoundNotice", "isActive",
          "leaveTime", "sendMsgShortcuts", "fileSavePath", "areaNumber"})
        coder.remove(QString::fromLatin1(key));

    const auto back = AppUser::initWithCoder(coder);
    EXPECT_FALSE(back->isServiceUpdate);
    EXPECT_TRUE(back->FriendListLastAnchor.isEmpty());
    EXPECT_FALSE(back->isMsgNoticed);
    EXPECT_FALSE(back->isSoundNotice);
    EXPECT_FALSE(back->isActive);
    // A new record would have 5 here and "Return" as its shortcut. The reader does not fall back
    // to these defaults, so an older archive gives 0 and empty text.
    EXPECT_EQ(back->leaveTime, 0);
    EXPECT_TRUE(back->sendMsgShortcuts.isEmpty());
    EXPECT_TRUE(back->fileSavePath.isEmpty());
    EXPECT_EQ(back->areaNumber, 0u);

    // An empty map is still a valid archive and gives a record, unlike the unreadable bytes in the
    // next test.
    const auto empty = AppUser::initWithCoder({});
    EXPECT_TRUE(empty->Jid.isEmpty());
    EXPECT_FALSE(empty->isActive);
}

TEST(AppUser, BytesThatAreNotAnArchive)
{
    // Besides empty input and noise, the first 20 bytes of a real archive are tried, so a proper
    // beginning alone must not be enough.
    const QByteArray inputs[] = {QByteArray(), QByteArray("garbage"), QByteArray(4096, '\xff'),
                                 AppUser().archivedData().left(20)};
    for (const auto& bytes : inputs)
        EXPECT_FALSE(AppUser::unarchiveFromData(bytes)) << bytes.size();
}

namespace {

// A complete server profile in which numbers and flags come as text. The avatar is present but
// empty, so the default picture applies; tests change or remove single keys to see one rule at a
// time.
QVariantMap serverProfile()
{
    return {
        {QStringLiteral("profile-id"), QStringLiteral("1001")},
        {QStringLiteral("user-name"), QStringLiteral("zhangsan")},
        {QStringLiteral("avatar"), QString()},
        {QStringLiteral("name"), QStringLiteral("张三")},
        {QStringLiteral("email"), QStringLiteral("a@b.c")},
        {QStringLiteral("sex"), QStringLiteral("1")},
        {QStringLiteral("mobile"), QStringLiteral("13800000000")},
        {QStringLiteral("birthday"), QStringLiteral("1990-01-01")},
        {QStringLiteral("tel"), QStringLiteral("010-1234")},
        {QStringLiteral("address"), QStringLiteral("home")},
        {QStringLiteral("area"), QStringLiteral("area")},
        {QStringLiteral("hometown"), QStringLiteral("town")},
        {QStringLiteral("school"), QStringLiteral("school")},
        {QStringLiteral("type"), QStringLiteral("0")},
        {QStringLiteral("actived"), QStringLiteral("1")},
        {QStringLiteral("qr-code"), QStringLiteral("qr")},
        {QStringLiteral("modify-time"), QStringLiteral("2016-12-14 15:30:12")},
    };
}

} // namespace

TEST(AppUser, ServerProfile)
{
    const auto user = AppUser::initWithUser(nullptr, serverProfile());
    EXPECT_EQ(user->profileId, QStringLiteral("1001"));
    // When a user name is given it becomes the account, and the Jid is built from it, not from the
    // profile id: zhangsan gives zhangsan@q.
    EXPECT_EQ(user->account, QStringLiteral("zhangsan"));
    EXPECT_EQ(user->Jid, AppCenter::sharedInstance().userJID(QStringLiteral("zhangsan"), false));
    EXPECT_EQ(user->Jid, QStringLiteral("zhangsan@q"));
    EXPECT_EQ(user->nickName, QStringLiteral("张三"));
    // The server's "mobile" is the account phone, while its "tel" goes to mobilePhone.
    EXPECT_EQ(user->accountPhone, QStringLiteral("13800000000"));
    EXPECT_EQ(user->mobilePhone, QStringLiteral("010-1234"));
    EXPECT_EQ(user->homeAddress, QStringLiteral("home"));
    EXPECT_EQ(user->homeTown, QStringLiteral("town"));
    EXPECT_EQ(user->QRCode, QStringLiteral("qr"));
    EXPECT_EQ(user->sex, 1);
    EXPECT_TRUE(user->isActive);
    // The modification time is kept as text and serves as the version tag.
    EXPECT_EQ(user->eTag, QStringLiteral("2016-12-14 15:30:12"));
    EXPECT_EQ(user->infoType, AppUser::InfoPerson);
    EXPECT_EQ(user->portrait, QStringLiteral("默认男头像"));
}

TEST(AppUser, ServerProfileRules)
{
    // Describes one variation of the server profile: keys to overwrite, keys to drop, and the
    // resulting user type and portrait.
    struct Case
    {
        const char* what;
        QVariantMap changes;
        QStringList removed;
        int userType;
        const char* portrait;
    };
    // An invalid value of 1 forces user type 3 whatever the type says, and thereby the ordinary
    // pictures. Type 1 has its own boy and girl pictures. The sex then chooses: 1 is male, 0 is
    // female and 2 gives the neutral picture. Missing or unreadable text counts as 0, hence the
    // female one. A type too large for an int is held at the maximum, which is not 1, so it gets
    // the ordinary pictures as well. An avatar of one's own goes before all this.
    const Case cases[] = {
        {"not a platform user",
         {{QStringLiteral("invalid"), QStringLiteral("1")},
          {QStringLiteral("type"), QStringLiteral("1")}},
         {},
         3,
         "默认男头像"},
        {"invalid 0 keeps the type",
         {{QStringLiteral("invalid"), QStringLiteral("0")},
          {QStringLiteral("type"), QStringLiteral("1")}},
         {},
         1,
         "男孩"},
        {"watch girl",
         {{QStringLiteral("type"), QStringLiteral("1")},
          {QStringLiteral("sex"), QStringLiteral("0")}},
         {},
         1,
         "女孩"},
        {"watch unknown sex",
         {{QStringLiteral("type"), QStringLiteral("1")},
          {QStringLiteral("sex"), QStringLiteral("2")}},
         {},
         1,
         "默认头像"},
        {"no sex", {}, {QStringLiteral("sex")}, 0, "默认女头像"},
        {"unknown sex", {{QStringLiteral("sex"), QStringLiteral("2")}}, {}, 0, "默认头像"},
        {"own avatar",
         {{QStringLiteral("avatar"), QStringLiteral("http://f/a.png")}},
         {},
         0,
         "http://f/a.png"},
        {"bad numbers",
         {{QStringLiteral("sex"), QStringLiteral("x")},
          {QStringLiteral("type"), QStringLiteral("99999999999999999999")}},
         {},
         std::numeric_limits<int>::max(),
         "默认女头像"},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh profile, so changes do not leak into the next one.
        QVariantMap dic = serverProfile();
        for (auto it = c.changes.begin(); it != c.changes.end(); ++it)
            dic.insert(it.key(), it.value());
        for (const auto& key : c.removed)
            dic.remove(key);
        const auto user = AppUser::initWithUser(nullptr, dic);
        EXPECT_EQ(user->userType, c.userType) << c.what;
        EXPECT_EQ(user->portrait, QString::fromUtf8(c.portrait)) << c.what;
    }
}

TEST(AppUser, ServerProfileFlagTexts)
{
    // A number counts as true when it is not zero, so "01" and "-1" pass. The words true, yes and
    // Y count as well, while empty text, false and n do not.
    const std::pair<const char*, bool> cases[] = {
        {"1", true},   {"01", true}, {"-1", true}, {"true", true},   {"Y", true},
        {"yes", true}, {"0", false}, {"", false},  {"false", false}, {"n", false},
    };
    for (const auto& [text, expected] : cases) {
        QVariantMap dic = serverProfile();
        // Replaces the "1" that the fixture already holds under this key.
        dic.insert(QStringLiteral("actived"), QString::fromUtf8(text));
        EXPECT_EQ(AppUser::initWithUser(nullptr, dic)->isActive, expected) << text;
    }
}

TEST(AppUser, ServerProfileIntoExistingRecord)
{
    auto user = AppUser::initWithUser(nullptr, serverProfile());
    // This setting is not part of the server profile and has to survive the update.
    user->isAutoLogin = true;
    QVariantMap dic = serverProfile();
    dic.remove(QStringLiteral("school"));
    dic.remove(QStringLiteral("modify-time"));
    dic.remove(QStringLiteral("actived"));
    dic.insert(QStringLiteral("avatar"), QStringLiteral("http://f/b.png"));

    const auto same = AppUser::initWithUser(user, dic);
    EXPECT_EQ(same.get(), user.get());
    // Missing keys are not all treated alike: school is emptied and the active flag drops to
    // false, but without a modify-time the earlier version tag stays.
    EXPECT_TRUE(user->school.isEmpty());
    EXPECT_FALSE(user->isActive);
    EXPECT_EQ(user->eTag, QStringLiteral("2016-12-14 15:30:12"));
    // The first profile had left a default picture here; a real avatar replaces it on update.
    EXPECT_EQ(user->portrait, QStringLiteral("http://f/b.png"));
    EXPECT_TRUE(user->isAutoLogin);
}

TEST(AppUser, ServerProfileWithoutUserName)
{
    const auto user =
        AppUser::initWithUser(nullptr, {{QStringLiteral("profile-id"), QStringLiteral("7")}});
    EXPECT_TRUE(user->account.isEmpty());
    // The Jid is built from the empty user name; the profile id does not step in for it.
    EXPECT_EQ(user->Jid, AppCenter::sharedInstance().userJID(QString(), false));
    EXPECT_EQ(user->profileId, QStringLiteral("7"));
    EXPECT_EQ(user->portrait, QStringLiteral("默认女头像"));
}

TEST(AppUser, FriendEntries)
{
    const auto friendEntry = AppUser::initWithFriendsDic({
        {QStringLiteral("avatar"), QString()},
        {QStringLiteral("name"), QStringLiteral("李四")},
        {QStringLiteral("sex"), QStringLiteral("1")},
        {QStringLiteral("mobile"), QStringLiteral("139")},
        {QStringLiteral("jid"), QStringLiteral("2002@q")},
    });
    // A friend entry has no id key, so the id is the part of the Jid before the @: 2002@q gives
    // 2002.
    EXPECT_EQ(friendEntry->profileId, QStringLiteral("2002"));
    EXPECT_EQ(friendEntry->account, QStringLiteral("2002"));
    EXPECT_EQ(friendEntry->Jid, QStringLiteral("2002@q"));
    EXPECT_EQ(friendEntry->accountPhone, QStringLiteral("139"));
    EXPECT_EQ(friendEntry->infoType, AppUser::InfoPerson);
    EXPECT_EQ(friendEntry->portrait, QStringLiteral("默认男头像"));

    const auto bare =
        AppUser::initWithFriendsDic({{QStringLiteral("jid"), QStringLiteral("3003")}});
    // Without an @ the whole Jid is taken as the id.
    EXPECT_EQ(bare->profileId, QStringLiteral("3003"));
    EXPECT_EQ(bare->account, QStringLiteral("3003"));
    EXPECT_EQ(bare->portrait, QStringLiteral("默认女头像"));

    const auto row = AppUser::initWithFriendsResultRow({
        {QStringLiteral("_profileId"), QStringLiteral("2002")},
        {QStringLiteral("_name"), QStringLiteral("李四")},
        {QStringLiteral("_sex"), QVariant(qint64(2))},
        {QStringLiteral("_mobilePhone"), QStringLiteral("139")},
        {QStringLiteral("_jid"), QStringLiteral("2002@q")},
        {QStringLiteral("_infoType"), QVariant(qint64(5))},
    });
    EXPECT_EQ(row->account, QStringLiteral("2002"));
    // The friend table's phone number is the account phone.
    EXPECT_EQ(row->accountPhone, QStringLiteral("139"));
    EXPECT_TRUE(row->mobilePhone.isEmpty());
    // The row says 5, but the friend reader marks its records as persons regardless of the column.
    EXPECT_EQ(row->infoType, AppUser::InfoPerson);
    // There is no portrait column, so the picture follows from the sex: 2 is neither male nor
    // female and gets the neutral one.
    EXPECT_EQ(row->portrait, QStringLiteral("默认头像"));
}
