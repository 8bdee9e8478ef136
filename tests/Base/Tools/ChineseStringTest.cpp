/*
 * Checks how names become sort keys and how records are grouped under titles. The first two tests
 * compare keys, single-letter lookups and overrides with fixed tables. The other two pass whole
 * lists to getChineseStringArr, which returns the sections and fills a parallel list of titles, so
 * an index means the same group in both. Small helpers build the input records and flatten a
 * section back to plain strings for comparison.
 */
#include "Base/Tools/ChineseString.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppPhoneUser.h"
#include "Base/Model/AppUser.h"

#include <gtest/gtest.h>

namespace {

AppUserPtr userNamed(const QString& name)
{
    auto user = std::make_shared<AppUser>();
    user->nickName = name;
    return user;
}

QStringList names(const QList<ChineseStringPtr>& section)
{
    QStringList out;
    for (const auto& sort : section)
        out.append(sort->string);
    return out;
}

} // namespace

TEST(ChineseString, SortKeysFromInitialsAndSurnames)
{
    struct Case
    {
        const char* name;
        const char* key;
        qint64 special;
    };
    // A surname reading wins over the plain lookup: 单 is 'd' in firstLetterOfCharacter, yet gives
    // S in 单田芳 and C in 单于. 长孙 gives ZS while 长城 stays CC. The special flag follows the first
    // character alone, so 李 before the unmapped U+9FA6 keeps 0.
    const Case cases[] = {
        {"张三", "ZS", 0},       {"单田芳", "STF", 0},
        {"Tom", "TOM", 0},       {"tom", "TOM", 0},
        {"8号", "8H", 1},        {"单于", "CY", 0},
        {"曾", "Z", 0},          {"曾经", "ZJ", 0},
        {"长孙无忌", "ZSWJ", 0}, {"长城", "CC", 0},
        {"万俟", "MQ", 0},       {"尉迟恭", "YCG", 0},
        {"区", "O", 0},          {"alice", "ALICE", 0},
        {"一龥", "YY", 0},       {"〇", "〇", 1},
        {"\u9FA6", "\u9FA6", 1}, {"李\u9FA6", "L\u9FA6", 0},
        {"#tag", "#TAG", 1},     {"", "", 0},
        {"ñ", "Ñ", 1},           {"王ñ", "WÑ", 0},
    };
    for (const Case& c : cases) {
        const auto sort = ChineseString::sortRecordFor(userNamed(QString::fromUtf8(c.name)));
        EXPECT_EQ(sort->pinYin, QString::fromUtf8(c.key)) << c.name;
        EXPECT_EQ(sort->specialSortType, c.special) << c.name;
    }
}

TEST(ChineseString, LookupsAndOverrides)
{
    const std::pair<char16_t, char> rows[] = {
        {u'一', 'y'}, {u'丁', 'd'}, {u'三', 's'},  {u'万', 'w'}, {u'张', 'z'},
        {u'李', 'l'}, {u'王', 'w'}, {u'陈', 'c'},  {u'单', 'd'}, {u'曾', 'c'},
        {u'龥', 'y'}, {u'〇', '#'}, {0x9FA6, '#'}, {u'A', '#'},  {0xD83D, '#'},
    };
    for (const auto& [ch, letter] : rows)
        EXPECT_EQ(ChineseString::firstLetterOfCharacter(ch), letter) << int(ch);
    // Walks the whole mapped range, 0x9FA5 - 0x4E00 + 1 = 20902 characters. No pinyin syllable
    // starts with i, u or v, so those letters would mean a wrong entry.
    for (char16_t ch = 0x4E00; ch <= 0x9FA5; ++ch) {
        const char l = ChineseString::firstLetterOfCharacter(ch);
        ASSERT_TRUE(l >= 'a' && l <= 'z' && l != 'i' && l != 'u' && l != 'v') << int(ch);
    }

    EXPECT_EQ(ChineseString::specialCharacter(QStringLiteral("王"), QStringLiteral("W")),
              QStringLiteral("W"));
    EXPECT_EQ(ChineseString::specialCharacter(QStringLiteral("长"), QStringLiteral("Z")),
              QStringLiteral("C"));
    EXPECT_EQ(ChineseString::specialCharacter(QString(), QStringLiteral("#")), QStringLiteral("#"));
    EXPECT_TRUE(ChineseString::isCatipalLetter(QStringLiteral("Ab")));
    EXPECT_FALSE(ChineseString::isCatipalLetter(QStringLiteral("ab")));
    EXPECT_FALSE(ChineseString::isCatipalLetter(QString()));
}

TEST(ChineseString, SectionsComeInTitleOrder)
{
    // The empty name, the group and the null pointer get no title of their own: 14 records give
    // seven titles.
    QList<NBUserBasePtr> records;
    for (const char* name :
         {"王五", "alice", "8号", "张三", "#tag", "曾经", "Bob", "😀笑", "", "阿姨", "8球"})
        records.append(userNamed(QString::fromUtf8(name)));
    auto contact = std::make_shared<AppPhoneUser>();
    contact->name = QStringLiteral("周");
    records.append(contact);
    records.append(std::make_shared<AppGroup>());
    records.append(nullptr);

    QStringList titles;
    const auto sections = ChineseString::getChineseStringArr(records, titles);
    const QStringList expectedTitles{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("W"),
                                     QStringLiteral("Z"), QStringLiteral("#"), QStringLiteral("8"),
                                     QStringLiteral("😀")};
    EXPECT_EQ(titles, expectedTitles);
    ASSERT_EQ(sections.size(), titles.size());
    EXPECT_EQ(names(sections[0]), (QStringList{QStringLiteral("alice"), QStringLiteral("阿姨")}));
    // The keys decide the order: Z for 周, ZJ for 曾经, ZS for 张三, so the shorter key comes first.
    EXPECT_EQ(names(sections[3]),
              (QStringList{QStringLiteral("周"), QStringLiteral("曾经"), QStringLiteral("张三")}));
    EXPECT_EQ(names(sections[5]), (QStringList{QStringLiteral("8号"), QStringLiteral("8球")}));
    EXPECT_EQ(sections[3][0]->phoneUser, contact);
    EXPECT_EQ(sections[3][0]->user, nullptr);
    EXPECT_TRUE(sections[0][0]->user);

    QStringList empty;
    EXPECT_TRUE(ChineseString::getChineseStringArr(QList<AppUserPtr>{}, empty).isEmpty());
    EXPECT_TRUE(empty.isEmpty());
}

TEST(ChineseString, LongAndBrokenNamesSortWithoutACrash)
{
    // One 张 plus one emoji is three UTF-16 units, as the emoji is a surrogate pair, so 500 repeats
    // give a key of 1500. The next two users start with half a pair and get titles beside Z.
    QList<AppUserPtr> users{userNamed(QStringLiteral("张😀").repeated(500)),
                            userNamed(QString(QChar(0xDC00)) + QStringLiteral("x")),
                            userNamed(QString(QChar(0xD800))), userNamed(QStringLiteral("张"))};
    QStringList titles;
    const auto sections = ChineseString::getChineseStringArr(users, titles);
    ASSERT_EQ(titles.size(), 3);
    EXPECT_EQ(titles.at(0), QStringLiteral("Z"));
    EXPECT_EQ(sections.at(0).size(), 2);
    EXPECT_EQ(sections.at(0).at(1)->pinYin.size(), 1500);
}
