/*
 * Feeds the record constructors and the keyed archive reader input they should not have to expect,
 * and checks that they cope without crashing or making up a record. The first test gives all known
 * keys the same odd value at once and runs it through the constructors. The second builds broken
 * archives byte by byte with small helpers and expects no record from them. The last two cover the
 * way back: a map streamed by QDataStream must read and rewrite to the same bytes, and a map with
 * kinds the reader does not take must come back reduced instead of failing whole.
 */
#include "Base/Model/AppDepartment.h"
#include "Base/Model/AppGroup.h"
#include "Base/Model/AppOrganization.h"
#include "Base/Model/AppPhoneUser.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/KeyedArchive.h"
#include "Base/Model/OrgMember.h"
#include "Base/Model/OrgMemberDepartment.h"

#include <QtCore/QBitArray>
#include <QtCore/QDataStream>
#include <QtCore/QDateTime>
#include <QtCore/QIODevice>
#include <QtCore/QMetaType>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Row, dictionary and archive constructors all receive the same map, so their key spellings share
// one list. A key that is not listed here is absent from the map, and the field read from it then
// meets no hostile value; a key newly read by a constructor belongs here too.
const char* const kKeys[] = {
    "_Number", "_PYName", "_abbrName", "_accountPhone", "_address", "_answerNumber", "_area",
    "_authentication", "_birthday", "_cael", "_callNumber", "_callOrgId", "_callOrgKey",
    "_callUserId", "_childerenRelationship", "_childrenName", "_clickDate", "_count",
    "_departmentId", "_departmentName", "_departmentType", "_dutyName", "_dutyType", "_eTag",
    "_email", "_enableCall", "_flag", "_homeAddress", "_hometown", "_iconUrl", "_identityName",
    "_infoType", "_introduction", "_isActive", "_isAddMember", "_isLookHistory", "_isMsgNotice",
    "_jid", "_logo", "_memberCount", "_memberDeptId", "_memberId", "_mobilePhone", "_modifyDate",
    "_name", "_nbname", "_needAudit", "_officeTEL", "_orgDescription", "_orgEmail", "_orgId",
    "_orgMenberCount", "_orgName", "_parentId", "_path", "_pathName", "_portrait", "_profileId",
    "_recordID", "_relation", "_remarkName", "_school", "_serviceId", "_serviceJId", "_serviceName",
    "_sex", "_tel", "_type", "_userType", "_webAddress", "_weight", "abbr-name", "actived",
    "address", "agree-type", "answer-number", "area", "auth", "avatar", "birthday", "call-number",
    "call-orgid", "call-orgpwd", "call-userid", "childeren-relationship", "children-name", "count",
    "dept-id", "description", "duty-name", "duty-type", "email", "enable-call", "flag", "hometown",
    "identity-name", "invalid", "jid", "logo", "mbr-count", "member-dept-id", "member-id", "mobile",
    "mobileName", "modify-time", "name", "no", "org-id", "parent-id", "path-name", "profile-id",
    "profileid", "qr-code", "relation", "school", "sex", "tel", "tel-office", "type", "user-name",
    "web-address", "weight",
    // archive keys
    "Jid", "profileId", "account", "isActive", "snipShotCut", "leaveTime", "areaNumber",
    "maxMsgIDFromNet", "departmentId", "orgId", "parentId", "level", "hasChildren", "memberNum"};

QList<QVariant> hostileValues()
{
    // The strings cover null, very long (65536 characters), embedded NULs, a lone high surrogate
    // and bytes that are not UTF-8. The 30-digit texts, the infinities, NaN and 1e308 have no
    // 64-bit integer value, the two integer limits do not fit an int, and the list and the map
    // have no plain text or number form.
    return {
        QVariant(),
        QVariant(QString()),
        QVariant(QString(1 << 16, QChar(0x4e2d))),
        QVariant(QString(3, QChar(0))),
        QVariant(QString(QChar(0xd800))),
        QVariant(QByteArray("\xff\xfe\xc3\x28", 4)),
        QVariant(QStringLiteral("123456789012345678901234567890")),
        QVariant(QStringLiteral("-123456789012345678901234567890")),
        QVariant(std::numeric_limits<double>::infinity()),
        QVariant(-std::numeric_limits<double>::infinity()),
        QVariant(std::numeric_limits<double>::quiet_NaN()),
        QVariant(1e308),
        QVariant(std::numeric_limits<quint64>::max()),
        QVariant(std::numeric_limits<qint64>::min()),
        QVariant(QVariantList{1, QStringLiteral("x")}),
        QVariant(QVariantMap{{QStringLiteral("k"), 1}}),
        QVariant(true),
    };
}

} // namespace

// Most results are dropped on purpose: for those calls the check is that they return at all. Only
// the department's round trip and the organization's description have a stated outcome.
TEST(HostileRecordInput, EveryConstructorTakesAnyValue)
{
    for (const QVariant& value : hostileValues()) {
        QVariantMap map;
        // Each key holds the same value, so a single pass reaches the conversions of all the
        // fields a constructor reads from these keys.
        for (const char* key : kKeys)
            map.insert(QString::fromLatin1(key), value);
        // An invalid QVariant has no type name, hence the fallback word. Several values share a
        // type, six of them being strings, so the trace narrows a failure down to a kind of value.
        SCOPED_TRACE(value.typeName() ? value.typeName() : "invalid");

        const auto user = AppUser::initWithUserInfoResultRow(map);
        AppUser::initWithServiceInfoResultRow(map);
        AppUser::initWithOrgMemberInfo(user, map);
        AppUser::initWithCoder(map);
        // The archive is written from the record built on hostile values, so the writer is
        // exercised with whatever the constructor kept of them.
        AppUser::unarchiveFromData(user->archivedData());
        AppGroup::initWithGroupResultRow(map);
        AppPhoneUser::initWithDic(map);
        AppPhoneUser::initWithUserInfoResultRow(map);
        const auto org = AppOrganization::initWithOrgResultRow(map);
        AppOrganization::initWithDic(map);
        const auto dept = AppDepartment::initWithDepartmentResultRow(map);
        AppDepartment::initWithDic(map);
        AppDepartment::initWithCoder(map);
        EXPECT_TRUE(AppDepartment::unarchiveFromData(dept->archivedData()));
        OrgMember::initWithOrgMemberResultRow(map);
        OrgMember::initWithDic(map);
        OrgMemberDepartment::initWithOMDResultRow(map);
        OrgMemberDepartment::initWithDic(map);
        EXPECT_FALSE(org->description().isEmpty());
    }
}

namespace {

// Bytes of an archive whose map holds the given raw entry bytes, `count` claimed.
QByteArray archiveWith(quint32 count, const QByteArray& entries)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    // The header is two words, the second being the version, and the map's own entry count
    // follows. QDataStream writes big-endian by default, so the version fills bytes 4 to 7. The
    // count is a parameter so that a case can claim more entries than it supplies.
    out << quint32(0x54534b41) << quint32(1) << count;
    return bytes + entries;
}

// One entry: a key and a QVariant header of `type`, followed by `payload`.
QByteArray entry(const QString& key, quint32 type, const QByteArray& payload)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    // This is how QDataStream stores a map entry: the key, the type id, a null flag, then the
    // value. Writing the header by hand lets a case name a type whose payload is wrong or missing.
    out << key << type << qint8(0);
    return bytes + payload;
}

// Lengths and counts in the stream are big-endian 32-bit words. No stream version is set because a
// plain quint32 has the same form in all of them.
QByteArray be32(quint32 value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << value;
    return bytes;
}

// Gives the payload of a map value without its header, so it has to be wrapped in entry(). Depth 0
// is an empty map, and each level adds 15 bytes: count 4, key 6, type 4, null flag 1. The 10000
// levels used below make 150004 bytes, built from the inside out without recursion.
QByteArray nestedMaps(int depth)
{
    QByteArray inner = be32(0);
    for (int i = 0; i < depth; ++i)
        inner = be32(1) + entry(QStringLiteral("m"), QMetaType::QVariantMap, inner);
    return inner;
}

} // namespace

TEST(HostileRecordInput, ArchivesThatDoNotFitGiveNoRecord)
{
    struct Case
    {
        const char* what;
        QByteArray bytes;
    };
    // A complete archive, used both for the case with one byte too many and for the cuts at the
    // end.
    const QByteArray valid = AppUser().archivedData();
    // The cases fall into three groups. Some claim a size the remaining bytes cannot hold, and
    // must fail before that size is believed. The byte array, string list and date are complete (a
    // date takes 8 + 4 + 1 = 13 bytes), so they are refused for their type alone. The rest break
    // the framing: an odd byte count for two-byte characters, 4 bytes of an 8-byte integer, a
    // trailing byte, or version 2 written into byte 7.
    const Case cases[] = {
        {"bit array of 0xFFFFFFFF bits",
         archiveWith(1, entry({}, QMetaType::QBitArray, be32(0xffffffff)))},
        {"list claiming 0xFFFFFFFF entries",
         archiveWith(1, entry({}, QMetaType::QVariantList, be32(0xffffffff)))},
        {"map claiming 0xFFFFFFFF entries", archiveWith(0xffffffff, {})},
        {"inner map claiming more than remains",
         archiveWith(1, entry({}, QMetaType::QVariantMap, be32(1000)))},
        {"text longer than what remains",
         archiveWith(1, entry({}, QMetaType::QString, be32(0xfffffff0)))},
        {"text of an odd length", archiveWith(1, entry({}, QMetaType::QString, be32(3) + "abc"))},
        {"key longer than what remains", archiveWith(1, be32(0x7ffffff0))},
        {"byte array", archiveWith(1, entry({}, QMetaType::QByteArray, be32(1) + "x"))},
        {"string list", archiveWith(1, entry({}, QMetaType::QStringList, be32(0)))},
        {"date", archiveWith(1, entry({}, QMetaType::QDateTime, QByteArray(13, '\0')))},
        {"user type by name", archiveWith(1, entry({}, QMetaType::User, be32(5) + "QUuid"))},
        {"unknown type id", archiveWith(1, entry({}, 0x7fffffff, {}))},
        {"maps nested past any record",
         archiveWith(1, entry({}, QMetaType::QVariantMap, nestedMaps(10000)))},
        {"integer cut short", archiveWith(1, entry({}, QMetaType::LongLong, "1234"))},
        {"bytes after the map", valid + "x"},
        {"wrong version", archiveWith(0, {}).replace(7, 1, "\x02")},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(KeyedArchive::unarchive(c.bytes)) << c.what;
        // The record readers must pass the refusal on instead of returning a record with default
        // fields.
        EXPECT_FALSE(AppUser::unarchiveFromData(c.bytes)) << c.what;
        EXPECT_FALSE(AppDepartment::unarchiveFromData(c.bytes)) << c.what;
    }
    // Tries each proper prefix, from no bytes up to one byte short, so that a cut is noticed
    // wherever it falls.
    for (qsizetype length = 0; length < valid.size(); ++length)
        EXPECT_FALSE(KeyedArchive::unarchive(valid.left(length))) << "cut at " << length;
}

TEST(HostileRecordInput, ArchivesWrittenByTheStreamStillRead)
{
    // The stored form is a QDataStream of the map; what it wrote before keeps reading the same.
    const QVariantMap inner{{QStringLiteral("key"), QStringLiteral("A")},
                            {QStringLiteral("modifiers"), 3},
                            {QStringLiteral("deep"), QVariantMap{{QStringLiteral("x"), true}}}};
    // Holds the kinds of value the reader returns unchanged, with integers at their limits so that
    // a wrong width or sign would show.
    const QVariantMap values{
        {QStringLiteral("text"), QStringLiteral("张三 😀")},
        {QStringLiteral("null text"), QString()},
        {QStringLiteral("empty text"), QStringLiteral("")},
        {QStringLiteral("flag"), true},
        {QStringLiteral("off"), false},
        {QStringLiteral("i32"), std::numeric_limits<int>::min()},
        {QStringLiteral("u32"), std::numeric_limits<uint>::max()},
        {QStringLiteral("i64"), std::numeric_limits<qint64>::min()},
        {QStringLiteral("u64"), std::numeric_limits<quint64>::max()},
        {QStringLiteral("double"), -0.125},
        {QStringLiteral("nothing"), QVariant()},
        {QStringLiteral("map"), inner},
        {QString(), QStringLiteral("empty key")},
    };
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The version has to match the one the archive uses, or the byte comparison below would fail.
    out.setVersion(QDataStream::Qt_6_4);
    out << quint32(0x54534b41) << quint32(1) << values;

    const auto read = KeyedArchive::unarchive(bytes);
    ASSERT_TRUE(read);
    // The loop below looks up only the expected keys, so an extra key in the result would show up
    // only here.
    EXPECT_EQ(read->keys(), values.keys());
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QVariant& got = read->value(it.key());
        // QVariant compares numbers by value across types, so an int read back as a 64-bit integer
        // would still be equal. The type therefore needs its own check.
        EXPECT_EQ(got.metaType(), it.value().metaType()) << it.key().toStdString();
        EXPECT_EQ(got, it.value()) << it.key().toStdString();
    }
    // A null and an empty QString compare equal, but the stream writes length 0xffffffff for the
    // first and 0 for the second. Only the byte comparison tells them apart.
    EXPECT_EQ(KeyedArchive::archivedData(*read), bytes);

    // Every record archive reads back.
    AppUser user;
    user.snipShotCut = inner;
    const auto back = AppUser::unarchiveFromData(user.archivedData());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->snipShotCut, inner);
}

TEST(HostileRecordInput, WhatTheArchiveWritesItReadsBack)
{
    QVariantMap deepest{{QStringLiteral("x"), 1}};
    QVariantMap tooDeep{{QStringLiteral("d"), deepest}};
    // Ends with five maps inside each other under "deep". With the outer map as level 1 they are
    // levels 2 to 6; levels up to 4 come back, so three remain and the third is empty.
    for (int i = 0; i < 3; ++i)
        tooDeep = QVariantMap{{QStringLiteral("d"), tooDeep}};
    const QVariantMap values{
        {QStringLiteral("text"), QStringLiteral("张三")},
        {QStringLiteral("short"), QVariant::fromValue(short(-7))},
        {QStringLiteral("byte"), QVariant::fromValue(uchar(200))},
        {QStringLiteral("float"), QVariant::fromValue(0.5f)},
        {QStringLiteral("long"), QVariant::fromValue(long(-9))},
        {QStringLiteral("list"), QStringList{QStringLiteral("a")}},
        {QStringLiteral("bytes"), QByteArray("x")},
        {QStringLiteral("date"), QDateTime::fromSecsSinceEpoch(0)},
        {QStringLiteral("deep"), tooDeep},
        {QStringLiteral("map"), QVariantMap{{QStringLiteral("keys"), QVariantList{1, 2}},
                                            {QStringLiteral("key"), QStringLiteral("A")}}},
    };
    const auto read = KeyedArchive::unarchive(KeyedArchive::archivedData(values));
    ASSERT_TRUE(read);
    // Small numeric types come back widened with their value kept; 0.5 is exact in both float and
    // double. The list, bytes and date entries vanish, and so does "keys" inside the inner map,
    // while its neighbour "key" stays.
    const QVariantMap expected{
        {QStringLiteral("text"), QStringLiteral("张三")},
        {QStringLiteral("short"), -7},
        {QStringLiteral("byte"), 200u},
        {QStringLiteral("float"), 0.5},
        {QStringLiteral("long"), qint64(-9)},
        // The innermost map goes past what the reader takes; the maps around it stay.
        {QStringLiteral("deep"),
         QVariantMap{{QStringLiteral("d"), QVariantMap{{QStringLiteral("d"), QVariantMap{}}}}}},
        {QStringLiteral("map"), QVariantMap{{QStringLiteral("key"), QStringLiteral("A")}}},
    };
    EXPECT_EQ(*read, expected);

    // A user whose shortcut settings hold a value of another kind is still remembered.
    AppUser user;
    // The account stands for the rest of the record: losing one shortcut entry must not cost the
    // user.
    user.account = QStringLiteral("13800000001");
    user.snipShotCut =
        QVariantMap{{QStringLiteral("key"), QStringLiteral("A")},
                    {QStringLiteral("sequence"), QStringList{QStringLiteral("Ctrl")}}};
    const auto back = AppUser::unarchiveFromData(user.archivedData());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->account, user.account);
    // The extra parentheses are needed because the preprocessor would split the macro arguments at
    // commas inside braces.
    EXPECT_EQ(back->snipShotCut, (QVariantMap{{QStringLiteral("key"), QStringLiteral("A")}}));
}
