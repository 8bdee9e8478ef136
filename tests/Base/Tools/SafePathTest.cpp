#include "Base/Tools/SafePath.h"

#include <gtest/gtest.h>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

struct ComponentCase
{
    const char* name;
    QString input;
    QString expected;
};

TEST(SafePathTest, ReducesOutsideNamesToOneComponent)
{
    const ComponentCase cases[] = {
        {"plain", QStringLiteral("report.pdf"), QStringLiteral("report.pdf")},
        {"chinese", QStringLiteral("年终总结.docx"), QStringLiteral("年终总结.docx")},
        {"parent escape", QStringLiteral("../x"), QStringLiteral("x")},
        {"deep escape", QStringLiteral("../../.bashrc"), QStringLiteral(".bashrc")},
        {"sub folder", QStringLiteral("a/b"), QStringLiteral("b")},
        {"backslash", QStringLiteral("a\\..\\b.txt"), QStringLiteral("b.txt")},
        {"absolute", QStringLiteral("/etc/passwd"), QStringLiteral("passwd")},
        {"empty", QString(), QStringLiteral("file")},
        {"dot", QStringLiteral("."), QStringLiteral("file")},
        {"dot dot", QStringLiteral(".."), QStringLiteral("file")},
        {"trailing slash", QStringLiteral("a/"), QStringLiteral("file")},
        {"ends in dot dot", QStringLiteral("a/.."), QStringLiteral("file")},
        {"nul", QStringLiteral("a") + QChar(0) + QStringLiteral("b.txt"), QStringLiteral("ab.txt")},
        {"only controls", QStringLiteral("\x01\n\t"), QStringLiteral("file")},
        {"dots after controls", QStringLiteral(".\x01."), QStringLiteral("file")},
        {"c1 control", QStringLiteral("a") + QChar(0x85) + QStringLiteral("b"),
         QStringLiteral("ab")},
    };
    for (const ComponentCase& c : cases) {
        EXPECT_EQ(SafePath::safeComponent(c.input), c.expected) << c.name;
        const QString result = SafePath::safeComponent(c.input);
        EXPECT_FALSE(result.contains(QLatin1Char('/')) || result.contains(QLatin1Char('\\')))
            << c.name;
        EXPECT_TRUE(SafePath::isSafeComponent(result)) << c.name;
    }
    EXPECT_EQ(SafePath::safeComponent(QStringLiteral(".."), QStringLiteral("voice")),
              QStringLiteral("voice"));
    EXPECT_FALSE(SafePath::isSafeComponent(QStringLiteral("../x")));
    EXPECT_FALSE(SafePath::isSafeComponent(QString()));
}

TEST(SafePathTest, HugeNameDoesNotCrash)
{
    const QString huge = QString(1 << 20, QLatin1Char('a')) + QStringLiteral("/tail");
    EXPECT_EQ(SafePath::safeComponent(huge), QStringLiteral("tail"));
}

TEST(SafePathTest, AccountNames)
{
    const struct
    {
        QString account;
        bool safe;
    } cases[] = {
        {QStringLiteral("13800138000"), true},
        {QStringLiteral("user_1.name@q-x"), true},
        {QStringLiteral("harlow"), true},
        {QString(), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("a\\b"), false},
        {QStringLiteral("../etc"), false},
        {QStringLiteral("张三"), false},
        {QStringLiteral("a b"), false},
        {QStringLiteral("a") + QChar(0), false},
        {QString(201, QLatin1Char('1')), false},
        {QString(200, QLatin1Char('1')), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SafePath::isSafeAccountName(c.account), c.safe)
            << c.account.left(20).toStdString();
    }
}

} // namespace
