// ctest-label: ui
#include "UserInfo/Model/ProfileStrings.h"
#include "Base/Model/AppUser.h"

#include <gtest/gtest.h>

using namespace ProfileStrings;

namespace {

// One row of a table. Both texts are UTF-8 and are turned into QString before they are compared.
struct Case
{
    const char* input;
    const char* expected;
};

// Takes any function from text to text. EXPECT lets the remaining rows run after a failure, and
// the raw input is printed to tell which row it was.
template <typename F> void expectTable(F f, std::initializer_list<Case> cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(f(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
}

} // namespace

// The parts of a place are separated by "@/". The show functions join them with spaces, name a
// repeated place once and write 未填写 for a missing value, while the format and plain string
// functions keep the separators.
TEST(ProfileStringsTest, AreasShowEachPlaceOnceAndEmptyValuesAsMissing)
{
    // Exactly two parts give an empty text here, not 未填写, and a fourth part is dropped.
    expectTable(areaToShowString, {{"", "未填写"},
                                   {"(null)", "未填写"},
                                   {"广东@/深圳@/南山", "广东 深圳 南山"},
                                   {"北京@/北京@/朝阳", "北京 朝阳"},
                                   {"澳门@/澳门@/澳门", "澳门"},
                                   {"广东@/深圳", ""},
                                   {"广东@/深圳@/南山@/科技园", "广东 深圳 南山"}});
    // Fills up to three parts by repeating the first: 上海 becomes 上海@/上海@/上海, and 上海@/浦东 becomes
    // 上海@/上海@/浦东.
    expectTable(areaToFormatString, {{"(null)", "未填写"},
                                     {"上海", "上海@/上海@/上海"},
                                     {"上海@/浦东", "上海@/上海@/浦东"},
                                     {"广东@/深圳@/南山", "广东@/深圳@/南山"}});
    // Unlike areaToShowString this accepts two parts; a single word without a separator counts as
    // missing.
    expectTable(addressToAreaShowString, {{"", "未填写"},
                                          {"广东@/深圳", "广东 深圳"},
                                          {"北京@/北京@/朝阳", "北京 朝阳"},
                                          {"广东@/深圳@/南山@/高新南一道", "广东 深圳 南山"},
                                          {"一个词", "未填写"}});
    // Keeps at most the first three parts with their separators. With fewer than two parts the
    // result is "@/@/", which still splits into three empty parts.
    expectTable(addressToAreaString, {{"", "@/@/"},
                                      {"广东@/深圳", "广东@/深圳"},
                                      {"广东@/深圳@/南山@/高新南一道", "广东@/深圳@/南山"},
                                      {"广东", "@/@/"}});
    // Only a fourth part is a street detail. Three parts, or a fourth that is empty, show as
    // missing.
    expectTable(addressToDetailAddressShowString, {{"广东@/深圳@/南山@/高新南一道", "高新南一道"},
                                                   {"广东@/深圳@/南山@/", "未填写"},
                                                   {"广东@/深圳@/南山", "未填写"},
                                                   {"(null)", "未填写"}});
    // The same fourth part without the placeholder: three parts give an empty text.
    expectTable(addressToDetailAddressString,
                {{"广东@/深圳@/南山@/高新南一道", "高新南一道"}, {"广东@/深圳@/南山", ""}});
    expectTable(
        toBirthDayString,
        {{"", "未填写"}, {"1990-05-07", "1990-05-07"}, {"1990-05-07 00:00:00.000", "1990-05-07"}});
    expectTable(schoolShowString, {{"(null)", "未填写"}, {"清华大学", "清华大学"}});
}

// The current day is passed in, so the results do not depend on the clock. Unpadded dates and
// dates with a time are accepted.
TEST(ProfileStringsTest, AgesCountCalendarYearsAroundBirthdaysAndLeapDays)
{
    struct Age
    {
        const char* birthday;
        QDate today;
        int years;
    };
    // The age rises on the birthday itself: 29 on 6 May 2020 and 30 on 7 May. Someone born on 29
    // February turns 21 on 1 March 2021, not the day before. A future birthday, month 13 or hour
    // 25 gives 0, so 0 may also mean an unreadable date.
    const Age cases[] = {
        {"1990-05-07", QDate(2020, 5, 6), 29},
        {"1990-05-07", QDate(2020, 5, 7), 30},
        {"1990-05-07 00:00:00.000", QDate(2020, 5, 8), 30},
        {"1990-05-07 08:30:00", QDate(2020, 5, 8), 30},
        {"1990-5-7 00:00:00.000", QDate(2020, 5, 8), 30},
        // A 360-day year would make her 31 for the months before her birthday.
        {"1990-12-31", QDate(2020, 12, 30), 29},
        {"1970-06-01", QDate(2041, 1, 1), 70},
        {"2000-02-29", QDate(2021, 2, 28), 20},
        {"2000-02-29", QDate(2021, 3, 1), 21},
        {"2000-02-29", QDate(2024, 2, 29), 24},
        {"2030-01-01", QDate(2020, 1, 1), 0},
        {"", QDate(2020, 1, 1), 0},
        {"(null)", QDate(2020, 1, 1), 0},
        {"1990-13-01", QDate(2020, 1, 1), 0},
        {"1990-05-07 25:00:00", QDate(2020, 1, 1), 0},
        {"yesterday", QDate(2020, 1, 1), 0},
    };
    for (const Age& c : cases) {
        EXPECT_EQ(ageInYears(QString::fromUtf8(c.birthday), c.today), c.years)
            << c.birthday << " on " << c.today.toString(Qt::ISODate).toStdString();
    }
    EXPECT_EQ(birthdayToAgeStr(QStringLiteral("1990-05-07"), QDate(2020, 5, 7)),
              QStringLiteral("30岁"));
    EXPECT_EQ(birthdayToAgeStr(QString(), QDate(2020, 5, 7)), QStringLiteral("0岁"));
}

// Each row fills the four profile fields of a user and compares the texts that detailRows makes of
// them.
TEST(ProfileStringsTest, DetailRowsTellTheAreaFromTheStreetDetail)
{
    // The first four members are input and the last three are expected rows. All are plain strings
    // filled by position, so two swapped values still compile.
    struct Rows
    {
        const char* school;
        const char* area;
        const char* homeAddress;
        const char* homeTown;
        // Comes from the fourth part of homeAddress; with only three parts, the area 科技园路1号 is
        // shown instead.
        const char* detail;
        // Made of the first three parts of homeAddress, with repeats named once:
        // 北京@/北京@/海淀@/(null) shows as 北京 海淀.
        const char* location;
        const char* hometown;
    };
    const Rows cases[] = {
        {"", "", "", "", "未填写", "未填写", "未填写"},
        {"(null)", "(null)", "(null)", "(null)", "未填写", "未填写", "未填写"},
        // Four parts: the fourth is the street detail.
        {"", "", "广东@/深圳@/南山@/高新南一道", "", "高新南一道", "广东 深圳 南山", "未填写"},
        {"", "", "广东@/深圳@/南山@/", "", "未填写", "广东 深圳 南山", "未填写"},
        // Three parts, as the own-profile editor writes them: the district stays in the place.
        {"", "", "广东@/深圳@/南山", "", "未填写", "广东 深圳 南山", "未填写"},
        {"", "科技园路1号", "广东@/深圳@/南山", "北京@/北京@/朝阳", "科技园路1号", "广东 深圳 南山",
         "北京 朝阳"},
        {"", "", "北京@/北京@/海淀@/(null)", "湖南@/长沙@/(null)", "未填写", "北京 海淀",
         "湖南 长沙"},
    };
    for (const Rows& c : cases) {
        // A new user for each row, so no field carries over from the row before.
        AppUser user;
        user.school = QString::fromUtf8(c.school);
        user.area = QString::fromUtf8(c.area);
        user.homeAddress = QString::fromUtf8(c.homeAddress);
        user.homeTown = QString::fromUtf8(c.homeTown);
        const DetailRows rows = detailRows(user);
        // Worked out from the input, which is why the table has no column for the expected school.
        EXPECT_EQ(rows.school, convertNull(user.school) ? Missing : user.school);
        EXPECT_EQ(rows.detailAddress, QString::fromUtf8(c.detail)) << c.homeAddress;
        EXPECT_EQ(rows.location, QString::fromUtf8(c.location)) << c.homeAddress;
        EXPECT_EQ(rows.hometown, QString::fromUtf8(c.hometown)) << c.homeTown;
    }
}
