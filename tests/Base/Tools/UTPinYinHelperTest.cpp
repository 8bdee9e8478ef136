/*
 * Checks the search that matches a typed key against the pinyin readings of Chinese names and
 * marks the characters it matched. A name and a key go into one shared helper, which returns
 * whether they match and leaves coloured runs on the user, group or contact; highlighted() turns
 * those runs back into text that a table can state. Prepared readings, letter masks and the
 * background preload are then held to the same results as the plain search. The helper remembers
 * the object and type of its last call, so tests that read those must do so right after the call.
 */
#include "Base/Tools/UTPinYinHelper.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppPhoneUser.h"
#include "Base/Model/AppUser.h"

#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <algorithm>
#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

UTPinYinHelper& helper()
{
    return UTPinYinHelper::sharedPinYinHelper();
}

// The search adds its marks to text the user already has, so a check of the colours needs a new
// user for each search.
AppUserPtr userNamed(const QString& name)
{
    auto user = std::make_shared<AppUser>();
    user->nickName = name;
    return user;
}

// The coloured characters in name order, each run as the text it covers.
QString highlighted(const std::optional<AttributedString>& attributed)
{
    // Tells a user without any marked text from one whose text has no runs, which would give an
    // empty string.
    if (!attributed)
        return QStringLiteral("<none>");
    // Sorts a copy, so the user's own runs keep their order and the helper may add them in any
    // order.
    auto runs = attributed->runs;
    std::sort(runs.begin(), runs.end(),
              [](const auto& a, const auto& b) { return a.location < b.location; });
    QString out;
    for (const auto& run : runs) {
        EXPECT_EQ(run.rgba, UTPinYinHelper::highlightColor());
        // Location and length count UTF-16 units, so an emoji takes up two of them.
        out += attributed->string.mid(run.location, run.length);
    }
    return out;
}

// One row of a table: the texts are UTF-8 literals, and a null coloured stands both for a false
// result and for a user without marks.
struct Case
{
    const char* name;
    const char* key;
    const char* coloured; // nullptr: no match
};

} // namespace

TEST(UTPinYinHelper, MatchesReadingsInitialsAndMixtures)
{
    // Within a key, a character is matched by its full reading or by its first letter, and only
    // the last one may stop partway. So zh finds 张, but zhs does not find 张三. A match may begin
    // inside the name (san, mz) but not inside a reading (hs), and it cannot skip what lies
    // between, so zs misses 张😀三. Any reading of a character counts, and at least one Chinese
    // character must be matched by its reading, which is why tom alone fails on Tom张.
    const Case cases[] = {
        {"张三", "zhangsan", "张三"},    {"张三", "zhangs", "张三"},
        {"张三", "zs", "张三"},          {"张三", "zsan", "张三"},
        {"张三", "zhang", "张"},         {"张三", "zh", "张"},
        {"张三", "san", "三"},           {"张三", "s", "三"},
        {"张三", "ZS", "张三"},          {"张三", "zhs", nullptr},
        {"张三", "hs", nullptr},         {"张三", "zsx", nullptr},
        {"张三", "张", nullptr},         {"张三", "z三", nullptr},
        {"张三", "", nullptr},           {"李小龙", "xl", "小龙"},
        {"李小龙", "lixiaol", "李小龙"}, {"李小龙", "lxlong", "李小龙"},
        {"重庆", "chongqing", "重庆"},   {"重庆", "cq", "重庆"},
        {"重庆", "zhongqing", "重庆"},   {"重庆", "c", "重"},
        {"重要", "zhongyao", "重要"},    {"重要", "chongy", "重要"},
        {"银行", "yinhang", "银行"},     {"银行", "yx", "银行"},
        {"单田芳", "stf", "单田芳"},     {"单田芳", "dantf", "单田芳"},
        {"Tom张", "tomz", "Tom张"},      {"Tom张", "tomzhang", "Tom张"},
        {"Tom张", "mz", "m张"},          {"Tom张", "tom", nullptr},
        {"张3丰", "z3f", "张3丰"},       {"张3丰", "zhang3feng", "张3丰"},
        {"alice", "ac", nullptr},        {"alice", "al", nullptr},
        {"😀张三", "zs", "张三"},         {"张😀三", "z😀s", "张😀三"},
        {"张😀三", "zs", nullptr},        {"e\u0301张", "e\u0301z", "e\u0301张"},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        SCOPED_TRACE(std::string(c.name) + " / " + c.key);
        auto user = userNamed(name);
        const bool matched = helper().isUser(user, QString::fromUtf8(c.key), true);
        EXPECT_EQ(matched, c.coloured != nullptr);
        EXPECT_EQ(highlighted(user->atributeStr),
                  c.coloured ? QString::fromUtf8(c.coloured) : QStringLiteral("<none>"));
    }
}

// The search can be given readings prepared beforehand. This runs each key with the name's own
// readings, with those of 王五 and with none, and expects the same match and colours each time.
TEST(UTPinYinHelper, KeptReadingsMatchAsTheNameDoesAndOnlyForThatName)
{
    const Case cases[] = {
        {"张三", "s", "三"},      {"张三", "zs", "张三"},
        {"重庆", "c", "重"},      {"重庆", "z", "重"},
        {"单田芳", "t", "田"},    {"单田芳", "stf", "单田芳"},
        {"Tom张", "z", "张"},     {"Tom张", "t", nullptr},
        {"李小龙", "x", "小"},    {"李小龙", "q", nullptr},
        {"😀张三", "z", "张"},     {"张三", "张", nullptr},
        {"e\u0301张", "z", "张"}, {"e\u0301张", "e\u0301", nullptr},
    };
    UTPinYinHelper::PreparedName other;
    helper().letterMask(QStringLiteral("王五"), &other);
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        const QString key = QString::fromUtf8(c.key);
        SCOPED_TRACE(std::string(c.name) + " / " + c.key);
        UTPinYinHelper::PreparedName kept;
        // letterMask() fills the prepared readings through its second argument; the mask it
        // returns is not needed here.
        helper().letterMask(name, &kept);
        ASSERT_NE(kept, nullptr);
        // Readings of another name are passed over: the user's own name decides.
        for (const auto& readings : {kept, other, UTPinYinHelper::PreparedName()}) {
            // A new user for each kind of readings, as marks from the previous pass would
            // otherwise be counted again.
            auto user = userNamed(name);
            EXPECT_EQ(helper().isUser(user, key, true, readings), c.coloured != nullptr);
            EXPECT_EQ(highlighted(user->atributeStr),
                      c.coloured ? QString::fromUtf8(c.coloured) : QStringLiteral("<none>"));
        }
    }
}

namespace {

// Bit 0 stands for a and bit 25 for z, with upper and lower case sharing a bit. Other characters
// add nothing, so z3f gives bits 25 and 5.
quint32 lettersOf(const char* letters)
{
    quint32 mask = 0;
    for (const char* c = letters; *c; ++c)
        if (*c >= 'a' && *c <= 'z')
            mask |= quint32(1) << (*c - 'a');
        else if (*c >= 'A' && *c <= 'Z')
            mask |= quint32(1) << (*c - 'A');
    return mask;
}

} // namespace

// The mask can rule names out cheaply: a key with a letter outside a name's mask cannot match that
// name. That holds only if the mask never lacks a letter that some matching key could use, while
// extra letters do no harm.
TEST(UTPinYinHelper, ANamesLetterMaskHoldsEveryLetterAMatchingKeyCanHave)
{
    // All 26 letter bits set, the mask that rules out no key.
    constexpr quint32 every = (quint32(1) << 26) - 1;
    EXPECT_EQ(helper().letterMask(QStringLiteral("张三")), lettersOf("zhangsan"));
    // Each reading of a polyphone counts, the one in context as much as the others.
    EXPECT_EQ(helper().letterMask(QStringLiteral("重庆")) & lettersOf("cz"), lettersOf("cz"));
    EXPECT_EQ(helper().letterMask(QStringLiteral("单田芳")) & lettersOf("sd"), lettersOf("sd"));
    // The digit adds no bit, and the capital T counts as t.
    EXPECT_EQ(helper().letterMask(QStringLiteral("Tom张3")), lettersOf("tomzhang"));
    // A letter that may fold to another (an accent, a ligature) leaves nothing out.
    EXPECT_EQ(helper().letterMask(QStringLiteral("Zoë")), every);
    // The accent here is a separate combining character, and it must open the mask just as the
    // single character ë does.
    EXPECT_EQ(helper().letterMask(QString::fromUtf8("e\u0301张")), every);
    EXPECT_EQ(helper().letterMask(QString()), 0u);
    const char* keys[] = {"zs", "zhangsan", "chongqing", "dantf",   "stf", "tomz", "mz",  "TOM",
                          "xl", "lixiaol",  "yx",        "yinhang", "al",  "ice",  "z3f", "q"};
    const char* names[] = {"张三", "重庆", "单田芳", "Tom张", "李小龙", "银行", "alice", "张3丰"};
    for (const char* name : names)
        for (const char* key : keys) {
            SCOPED_TRACE(std::string(name) + " / " + key);
            const QString text = QString::fromUtf8(name);
            // A plain text hit counts too, because isUser() refuses keys that match only the
            // name's own letters: ice in alice is found by contains() alone.
            const bool matches = helper().isUser(userNamed(text), QString::fromUtf8(key), true) ||
                                 text.contains(QString::fromUtf8(key), Qt::CaseInsensitive);
            if (matches) {
                // No letter of the key may lie outside the mask. The reverse is not checked, as a
                // mask may also admit keys that do not match.
                EXPECT_EQ(lettersOf(key) & ~helper().letterMask(text), 0u);
            }
        }
}

// With the flag off, Latin letters must agree in case, so tomz misses Tom张 while Tomz and omz find
// it. Readings are in lower case, so ZS finds nothing in 张三.
TEST(UTPinYinHelper, CaseIsKeptWithoutTheFlag)
{
    auto user = userNamed(QStringLiteral("Tom张"));
    EXPECT_FALSE(helper().isUser(user, QStringLiteral("tomz"), false));
    EXPECT_TRUE(helper().isUser(user, QStringLiteral("Tomz"), false));
    // The name's own text is no reading match, also with the case kept.
    EXPECT_FALSE(helper().isUser(user, QStringLiteral("Tom"), false));
    EXPECT_TRUE(helper().isUser(user, QStringLiteral("omz"), false));
    EXPECT_FALSE(helper().isUser(userNamed(QStringLiteral("张三")), QStringLiteral("ZS"), false));
}

TEST(UTPinYinHelper, MarksAccumulateOnTheCallersText)
{
    auto user = userNamed(QStringLiteral("张三"));
    // The text is set beforehand, as a caller that marks several things would do, and the search
    // has to add its run to it.
    user->atributeStr = AttributedString(user->nickName);
    ASSERT_TRUE(helper().isUser(user, QStringLiteral("s"), true));
    ASSERT_EQ(user->atributeStr->runs.size(), 1);
    // Only 三 is matched by s, and it stands at index 1 with a length of one unit.
    EXPECT_EQ(user->atributeStr->runs.at(0).location, 1);
    EXPECT_EQ(user->atributeStr->runs.at(0).length, 1);
    // The helper keeps the user of the last call and the type 0 for it; groups give type 1 and
    // phone contacts type 2.
    EXPECT_EQ(helper().currentUser, user);
    EXPECT_EQ(helper().type, 0u);
}

TEST(UTPinYinHelper, GroupsAndPhoneContactsColourTheirOwnText)
{
    auto group = std::make_shared<AppGroup>();
    group->gName = QStringLiteral("研发部");
    EXPECT_TRUE(helper().isGroup(group, QStringLiteral("yfb"), true));
    EXPECT_EQ(helper().type, 1u);
    EXPECT_EQ(highlighted(group->atributeStr), QStringLiteral("研发部"));

    auto contact = std::make_shared<AppPhoneUser>();
    contact->name = QStringLiteral("王五");
    EXPECT_TRUE(helper().isPhoneUser(contact, QStringLiteral("wu"), true));
    EXPECT_EQ(helper().type, 2u);
    EXPECT_EQ(highlighted(contact->atributeStr), QStringLiteral("五"));
    // A null contact is no match and must not be dereferenced.
    EXPECT_FALSE(helper().isPhoneUser(nullptr, QStringLiteral("wu"), true));
}

TEST(UTPinYinHelper, BareTextsAndReadingMaps)
{
    // For a bare text an empty key matches, whereas isUser() treats an empty key as no match.
    EXPECT_TRUE(helper().isString(QStringLiteral("张三"), QString(), true));
    // Bare texts also match on their own letters in the middle of a word, which the search on
    // users refuses.
    EXPECT_TRUE(helper().isString(QStringLiteral("Alice"), QStringLiteral("LIC"), true));
    EXPECT_TRUE(helper().isString(QStringLiteral("张三"), QStringLiteral("zs"), true));
    EXPECT_FALSE(helper().isString(QStringLiteral("张三"), QStringLiteral("ls"), true));

    EXPECT_FALSE(helper().IsIncludeChinese(QString()));
    EXPECT_FALSE(helper().IsIncludeChinese(QStringLiteral("abc 123 😀")));
    EXPECT_TRUE(helper().IsIncludeChinese(QStringLiteral("a张")));

    EXPECT_TRUE(helper().transStringToPinYins(QString()).isEmpty());
    const auto map = helper().transStringToPinYins(QStringLiteral("T😀张"));
    // The keys are UTF-16 positions. T is at 0, the emoji takes 1 and 2 and is listed once under
    // 1, and 张 follows at 3.
    EXPECT_EQ(map.keys(), (QList<qsizetype>{0, 1, 3}));
    EXPECT_EQ(map.value(0), QStringList{QStringLiteral("T")});
    EXPECT_EQ(map.value(3), QStringList{QStringLiteral("zhang")});
    EXPECT_GE(helper().readingsOf(U'重').size(), 2);

    auto user = userNamed(QStringLiteral("张三"));
    // The key x does not match and the result is ignored. The call makes this user the helper's
    // current one, and keyString(), which takes no user, marks that one's text.
    helper().isUser(user, QStringLiteral("x"), true);
    const auto names = helper().transStringToPinYins(user->nickName);
    EXPECT_TRUE(helper().keyString(QStringLiteral("san"), names, 1, false));
    // Matching is tied to the given position: sa begins the reading of 三 at 1, but not that of 张
    // at 0. Position 7 lies outside the map and gives false.
    EXPECT_FALSE(helper().keyString(QStringLiteral("sa"), names, 0, false));
    EXPECT_FALSE(helper().keyString(QStringLiteral("s"), names, 7, false));
    // Only the one successful call left a mark; the two failed ones added none.
    EXPECT_EQ(highlighted(user->atributeStr), QStringLiteral("三"));
}

TEST(UTPinYinHelper, HostileNamesAndKeysFinishQuickly)
{
    QElapsedTimer timer;
    timer.start();
    // Every 重 reads zhong or chong; a key that fails only at its end would take 2^n paths without
    // remembering what failed.
    const QString polyphonic = QStringLiteral("重").repeated(1000);
    EXPECT_FALSE(
        helper().isUser(userNamed(polyphonic), QStringLiteral("zhong").repeated(40) + u'x', true));
    // The 120 initials alternate between the two readings, so the search has to switch reading
    // from one character to the next.
    EXPECT_TRUE(helper().isUser(userNamed(polyphonic), QStringLiteral("zc").repeated(60), true));

    QString mixed;
    // Each round adds five UTF-16 units, the last of them half of a surrogate pair, so the name
    // has 1250 units and is not valid Unicode text.
    for (int i = 0; i < 250; ++i)
        mixed += QStringLiteral("张a😀") + QChar(0xD800);
    auto user = userNamed(mixed);
    EXPECT_TRUE(helper().isUser(user, QStringLiteral("za😀"), true));
    // Half a surrogate pair as the key, and below as the whole name, must simply give no match.
    EXPECT_FALSE(helper().isUser(userNamed(mixed), QString(QChar(0xDC00)), true));
    EXPECT_FALSE(helper().isUser(userNamed(QString(QChar(0xD800))), QStringLiteral("z"), true));
    // One time limit covers all the searches in this test.
    EXPECT_LT(timer.elapsed(), 5000);
}

// A search while the readings of its names are still being made on the background queue gives
// what it gives once they are made: the same matches and the same coloured characters.
TEST(UTPinYinHelper, ASearchDuringThePreloadGivesWhatItGivesAfter)
{
    // The time stamp makes the names new to the helper, which is shared by the whole process, so
    // none has readings yet when the preload starts.
    const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch());
    const QStringList stems = {QStringLiteral("重庆长乐"), QStringLiteral("张三"),
                               QStringLiteral("单行道"), QStringLiteral("Tom曾解"),
                               QStringLiteral("朝阳查")};
    QStringList names;
    for (int i = 0; i < 3000; ++i)
        names.append(stems.at(i % stems.size()) + QString::number(i) + stamp);
    // As many keys as stems, in the same order, so the index modulo five pairs each name with the
    // key meant for its stem.
    const QStringList keys = {QStringLiteral("cq"), QStringLiteral("zhangs"),
                              QStringLiteral("shanx"), QStringLiteral("zengj"),
                              QStringLiteral("chaoy")};
    // Makes a new user for each name and returns the coloured text or an empty string, so two runs
    // can be compared entry by entry.
    const auto search = [&] {
        QStringList out;
        for (qsizetype i = 0; i < names.size(); ++i) {
            const AppUserPtr user = userNamed(names.at(i));
            const bool hit = helper().isUser(user, keys.at(i % keys.size()), true);
            out.append(hit ? highlighted(user->atributeStr) : QString());
        }
        return out;
    };
    EXPECT_FALSE(helper().hasReadingsFor(names.first()));
    helper().preloadNames(names);
    // Runs straight after the preload was started, with no wait in between, so readings may be
    // ready for some names and not for others.
    const QStringList during = search();
    ASSERT_TRUE(TestSupport::waitUntil([] { return !helper().isPreloading(); }, 20000));
    for (const QString& name : {names.first(), names.last()})
        EXPECT_TRUE(helper().hasReadingsFor(name));
    EXPECT_EQ(search(), during);
    // Fixed answers for the first three names, since two searches that both found nothing would
    // also be equal. For 单行道 the key shanx takes the whole reading shan and then the initial x,
    // which colours two characters.
    EXPECT_EQ(during.at(0), QStringLiteral("重庆"));
    EXPECT_EQ(during.at(1), QStringLiteral("张三"));
    EXPECT_EQ(during.at(2), QStringLiteral("单行"));
}
