/*
 * Checks how JidPrep turns node, domain and resource into one JID, and which input it refuses. A
 * table drives the joined form, where one bad part makes the whole result nullopt, and a second
 * test calls the three profiles directly.
 */
#include "Base/Tools/JidPrep.h"

#include <gtest/gtest.h>

// googletest finds this by the argument's type. QString lives in the global namespace, so the
// function must stay there too; inside the anonymous namespace below it wouldn't be found.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

struct JidCase
{
    // Printed when a case fails, since all cases share one expectation line.
    const char* name;
    QString node;
    QString domain;
    QString resource;
    // nullopt stands for refusal, which is different from an empty string.
    std::optional<QString> expected;
};

TEST(JidPrepTest, PreparesEachPart)
{
    // An empty node or resource is simply left out, giving "q" or "13800138000@q", but an empty
    // domain is refused. The soft hyphen U+00AD is a special case: the node isn't empty when given
    // but maps to nothing, and that is refused. The long node has 1024 characters, one above the
    // 1023 bytes XMPP allows per part.
    const JidCase cases[] = {
        {"bare", QStringLiteral("13800138000"), QStringLiteral("q"), QString(),
         QStringLiteral("13800138000@q")},
        {"full", QStringLiteral("13800138000"), QStringLiteral("q"), QStringLiteral("mac"),
         QStringLiteral("13800138000@q/mac")},
        {"node and domain fold case", QStringLiteral("Alice"), QStringLiteral("Example.COM"),
         QStringLiteral("Home"), QStringLiteral("alice@example.com/Home")},
        {"resource keeps case and spaces", QStringLiteral("bob"), QStringLiteral("q"),
         QStringLiteral("My Laptop"), QStringLiteral("bob@q/My Laptop")},
        {"sharp s folds", QStringLiteral("Straße"), QStringLiteral("q"), QString(),
         QStringLiteral("strasse@q")},
        {"chinese node", QStringLiteral("张三"), QStringLiteral("q"), QString(),
         QStringLiteral("张三@q")},
        {"domain only", QString(), QStringLiteral("q"), QString(), QStringLiteral("q")},
        {"at in node", QStringLiteral("a@b"), QStringLiteral("q"), QString(), std::nullopt},
        {"slash in node", QStringLiteral("a/b"), QStringLiteral("q"), QString(), std::nullopt},
        {"quote in node", QStringLiteral("a\"b"), QStringLiteral("q"), QString(), std::nullopt},
        {"angle in node", QStringLiteral("a<b"), QStringLiteral("q"), QString(), std::nullopt},
        {"space in node", QStringLiteral("a b"), QStringLiteral("q"), QString(), std::nullopt},
        {"control in resource", QStringLiteral("a"), QStringLiteral("q"), QStringLiteral("r\x01"),
         std::nullopt},
        {"nul in node", QStringLiteral("a") + QChar(0), QStringLiteral("q"), QString(),
         std::nullopt},
        {"lone surrogate", QStringLiteral("a") + QChar(0xD800), QStringLiteral("q"), QString(),
         std::nullopt},
        {"empty domain", QStringLiteral("a"), QString(), QString(), std::nullopt},
        {"at in domain", QStringLiteral("a"), QStringLiteral("x@q"), QString(), std::nullopt},
        {"slash in domain", QStringLiteral("a"), QStringLiteral("q/x"), QString(), std::nullopt},
        {"node folds to nothing", QString(QChar(0x00AD)), QStringLiteral("q"), QString(),
         std::nullopt},
        {"node too long", QString(1024, QLatin1Char('a')), QStringLiteral("q"), QString(),
         std::nullopt},
        {"huge resource", QStringLiteral("a"), QStringLiteral("q"),
         QString(1 << 20, QLatin1Char('r')), std::nullopt},
    };
    for (const JidCase& c : cases) {
        EXPECT_EQ(JidPrep::jid(c.node, c.domain, c.resource), c.expected) << c.name;
    }
}

TEST(JidPrepTest, ProfilesOnTheirOwn)
{
    EXPECT_EQ(JidPrep::nodeprep(QStringLiteral("ABC")), QStringLiteral("abc"));
    EXPECT_EQ(JidPrep::nameprep(QStringLiteral("Q")), QStringLiteral("q"));
    // A resource keeps its case, unlike the node and the domain.
    EXPECT_EQ(JidPrep::resourceprep(QStringLiteral("ABC")), QStringLiteral("ABC"));
    EXPECT_EQ(JidPrep::nodeprep(QStringLiteral("a:b")), std::nullopt);
    // Both separators are fine inside a resource, because it starts after the first slash and runs
    // to the end.
    EXPECT_EQ(JidPrep::resourceprep(QStringLiteral("a@b/c")), QStringLiteral("a@b/c"));
}

} // namespace
