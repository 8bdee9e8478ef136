// ctest-label: ui
#include "UserInfo/Model/MineInfoChanges.h"

#include "Base/Model/AppUser.h"

#include <gtest/gtest.h>

using namespace MineInfoChanges;

namespace {

// The base record for these tests. It leaves area unset although homeAddress carries a fourth
// part, so the detail text of shownTexts() counts as a change and "area=高新南一道" appears in each
// expected list of the first table.
AppUser storedUser()
{
    AppUser u;
    u.nickName = QStringLiteral("周明");
    u.sex = 1;
    u.birthday = QStringLiteral("1990-05-07 00:00:00.000");
    u.homeTown = QStringLiteral("湖南@/长沙@/岳麓区");
    u.homeAddress = QStringLiteral("广东@/深圳@/南山区@/高新南一道");
    u.school = QStringLiteral("湖南大学");
    return u;
}

// What the edit header shows for the stored user, untouched.
HeaderTexts shownTexts()
{
    HeaderTexts t;
    t.name = QStringLiteral("周明");
    t.sex = QStringLiteral("男");
    // The boxes show month and day without padding, "5月" against the stored "05". The row with
    // nothing changed expects no birthday entry, so the comparison must treat both forms as equal.
    t.year = QStringLiteral("1990年");
    t.month = QStringLiteral("5月");
    t.day = QStringLiteral("7日");
    t.homeProvince = QStringLiteral("湖南");
    t.homeCity = QStringLiteral("长沙");
    t.homeDistrict = QStringLiteral("岳麓区");
    t.liveProvince = QStringLiteral("广东");
    t.liveCity = QStringLiteral("深圳");
    t.liveDistrict = QStringLiteral("南山区");
    t.detail = QStringLiteral("高新南一道");
    t.school = QStringLiteral("湖南大学");
    return t;
}

// Flattens each pair to "key=value" in list order, so a comparison also checks the order of the
// fields and a failure prints readable text.
QStringList keys(const PersonalChange& change)
{
    QStringList k;
    for (const auto& f : change.fields)
        k << f.first + QLatin1Char('=') + f.second;
    return k;
}

} // namespace

TEST(MineInfoChangesTest, OnlyTheFieldsTheUserChangedAreSent)
{
    struct Case
    {
        const char* what;
        std::function<void(HeaderTexts&)> edit;
        QStringList expected;
    };
    // Traced from the base record: 男 matches the stored 1, 女 gives 0, and a text that is neither
    // gives -1. Day "9日" becomes 1990-05-09 with the time part kept. A change to one part of the
    // home town sends all three parts, and a cleared school is sent as an empty value, not left
    // out.
    const QList<Case> cases = {
        {"nothing changed", [](HeaderTexts&) {}, {QStringLiteral("area=高新南一道")}},
        {"name",
         [](HeaderTexts& t) { t.name = QStringLiteral("周小明"); },
         {QStringLiteral("name=周小明"), QStringLiteral("area=高新南一道")}},
        {"sex",
         [](HeaderTexts& t) { t.sex = QStringLiteral("女"); },
         {QStringLiteral("sex=0"), QStringLiteral("area=高新南一道")}},
        {"a sex box with neither value",
         [](HeaderTexts& t) { t.sex = QStringLiteral("保密"); },
         {QStringLiteral("sex=-1"), QStringLiteral("area=高新南一道")}},
        {"birthday padded",
         [](HeaderTexts& t) { t.day = QStringLiteral("9日"); },
         {QStringLiteral("birthday=1990-05-09 00:00:00.000"), QStringLiteral("area=高新南一道")}},
        {"district only",
         [](HeaderTexts& t) { t.homeDistrict = QStringLiteral("岳麓"); },
         {QStringLiteral("hometown=湖南@/长沙@/岳麓"), QStringLiteral("area=高新南一道")}},
        {"school cleared",
         [](HeaderTexts& t) { t.school.clear(); },
         {QStringLiteral("school="), QStringLiteral("area=高新南一道")}},
    };
    for (const Case& c : cases) {
        // Each row edits its own copy of the shown texts, so no edit leaks into the next row.
        HeaderTexts t = shownTexts();
        c.edit(t);
        const PersonalChange change = getMineInfoChange(storedUser(), t);
        EXPECT_TRUE(change.alert.isEmpty()) << c.what;
        EXPECT_EQ(keys(change), c.expected) << c.what;
    }
}

TEST(MineInfoChangesTest, AStoredRecordShownUnchangedSendsNothing)
{
    AppUser u = storedUser();
    // With area equal to the detail box, the one difference between the base record and the shown
    // texts is gone.
    u.area = QStringLiteral("高新南一道");
    EXPECT_TRUE(getMineInfoChange(u, shownTexts()).fields.isEmpty());
    // A prefix of the stored district is a change, not a match.
    u.homeTown = QStringLiteral("湖南@/长沙@/岳麓区东");
    EXPECT_EQ(keys(getMineInfoChange(u, shownTexts())),
              QStringList{QStringLiteral("hometown=湖南@/长沙@/岳麓区")});
    // An empty record and empty boxes: nothing to send.
    HeaderTexts empty;
    // The table above maps 女 to 0, and with it the box agrees with a default record; the other
    // boxes stay empty.
    empty.sex = QStringLiteral("女");
    EXPECT_TRUE(getMineInfoChange(AppUser(), empty).fields.isEmpty());
}

// One failed check sets the alert and drops the whole list. The base record alone would yield an
// area entry, so an empty list here shows that valid changes are held back too.
TEST(MineInfoChangesTest, ChecksRefuseTheWholeSet)
{
    struct Case
    {
        std::function<void(HeaderTexts&)> edit;
        QString alert;
    };
    // Each row breaks one rule: 21 characters is one over the limit, 31 February and a missing
    // year form no date, and the comma is the ASCII one.
    const QList<Case> cases = {
        {[](HeaderTexts& t) { t.school = QString(21, QLatin1Char('x')); },
         QStringLiteral("毕业院校超出二十个字")},
        {[](HeaderTexts& t) { t.detail = QString(21, QChar(0x8def)); },
         QStringLiteral("详情地址超出二十个字")},
        {[](HeaderTexts& t) {
             t.month = QStringLiteral("2月");
             t.day = QStringLiteral("31日");
         },
         QStringLiteral("生日日期不正确")},
        {[](HeaderTexts& t) { t.year.clear(); }, QStringLiteral("生日日期不正确")},
        {[](HeaderTexts& t) { t.name = QStringLiteral("周,明"); },
         QStringLiteral("输入内容不能包含逗号")},
    };
    for (const Case& c : cases) {
        HeaderTexts t = shownTexts();
        c.edit(t);
        const PersonalChange change = getMineInfoChange(storedUser(), t);
        EXPECT_EQ(change.alert, c.alert);
        EXPECT_TRUE(change.fields.isEmpty()) << change.alert.toStdString();
    }
    // Twenty characters are fine.
    HeaderTexts t = shownTexts();
    // The upper bound itself is allowed: 20 passes where 21 was refused.
    t.school = QString(20, QLatin1Char('x'));
    EXPECT_TRUE(getMineInfoChange(storedUser(), t).alert.isEmpty());
}

TEST(MineInfoChangesTest, MembershipFieldsAreCheckedAndOnlyChangesListed)
{
    const QString none = QStringLiteral("未填写");
    // An empty text against the placeholder counts as unchanged, so m1 yields nothing. m2 differs
    // in phone and email and yields two entries, phone first. m3 has equal phones and empty emails
    // and yields nothing.
    MemberChange change =
        getMemberChange({{QStringLiteral("m1"), QString(), none, true, QString(), none},
                         {QStringLiteral("m2"), QStringLiteral("13912345678"), none, true,
                          QStringLiteral("a@b.cn"), QStringLiteral("old@b.cn")},
                         {QStringLiteral("m3"), QStringLiteral("13712345678"),
                          QStringLiteral("13712345678"), false, QString(), QString()}});
    ASSERT_TRUE(change.alert.isEmpty());
    ASSERT_EQ(change.entries.size(), 2);
    EXPECT_EQ(change.entries.at(0).key, QStringLiteral("tel-office"));
    EXPECT_EQ(change.entries.at(0).memberId, QStringLiteral("m2"));
    EXPECT_EQ(change.entries.at(1).key, QStringLiteral("email"));
    EXPECT_EQ(change.entries.at(1).value, QStringLiteral("a@b.cn"));

    // The form is checked only on a changed value; this one differs from the placeholder, is
    // refused, and leaves no entries.
    change = getMemberChange(
        {{QStringLiteral("m1"), QStringLiteral("0755-1234"), none, true, QString(), none}});
    EXPECT_EQ(change.alert, QStringLiteral("电话号码格式不正确！"));
    EXPECT_TRUE(change.entries.isEmpty());
    change = getMemberChange(
        {{QStringLiteral("m1"), QString(), none, true, QStringLiteral("not-mail"), none}});
    EXPECT_EQ(change.alert, QStringLiteral("邮箱地址格式不正确！"));
}

TEST(MineInfoChangesTest, StoredFormsSplitAsTheBoxesShowThem)
{
    // cutBirthday keeps the leading zeros and returns three parts even for an empty string, so its
    // result can be indexed without a size check.
    EXPECT_EQ(
        cutBirthday(QStringLiteral("1990-05-07 00:00:00.000")),
        (QStringList{QStringLiteral("1990年"), QStringLiteral("05月"), QStringLiteral("07日")}));
    EXPECT_EQ(cutBirthday(QString()), (QStringList{QString(), QString(), QString()}));
    // Missing parts are filled up: "A@/B" has two, yet four come back, one for each address box.
    EXPECT_EQ(cutAddress(QStringLiteral("A@/B")).size(), 4);
    EXPECT_EQ(cutAddress(QStringLiteral("A@/B@/C@/D")).value(3), QStringLiteral("D"));
    bool valid = false;
    // The time is taken from the last argument, from after its space, and month and day are padded
    // to two digits. 2000 is a leap year, so 29 February is valid.
    EXPECT_EQ(getbirthEdit(QStringLiteral("2000年"), QStringLiteral("2月"), QStringLiteral("29日"),
                           QStringLiteral("x 12:00:00.000"), &valid),
              QStringLiteral("2000-02-29 12:00:00.000"));
    EXPECT_TRUE(valid);
}
