#include "Base/Tools/AppCenter.h"

#include "Platform/Clock.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <gtest/gtest.h>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

class AppCenterIdentifiersTest : public ::testing::Test
{
protected:
    void TearDown() override { Clock::resetForTesting(); }

    void setNow(double seconds)
    {
        now = seconds;
        Clock::setSourceForTesting([this] { return now; }, [] { return qint64(0); });
    }

    double now = 0;
    AppCenter& center = AppCenter::sharedInstance();
};

TEST_F(AppCenterIdentifiersTest, RequestIdsAre32LowerHexAndUnique)
{
    const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
    QSet<QString> seen;
    for (int i = 0; i < 2000; ++i) {
        const QString id = center.getRequestID();
        ASSERT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 2000);
    EXPECT_TRUE(form.match(center.getUuidString()).hasMatch());
}

TEST_F(AppCenterIdentifiersTest, MessageIdsOnlyGoDown)
{
    setNow(1700000000.75);
    qint64 previous = center.getMsgID();
    EXPECT_LT(previous, 0);
    auto expectNext = [&](const char* step) {
        const qint64 id = center.getMsgID();
        EXPECT_LT(id, 0) << step;
        EXPECT_LT(id, previous) << step;
        previous = id;
    };
    for (int i = 0; i < 5; ++i) {
        expectNext("same second");
    }
    setNow(1600000000.0);
    expectNext("clock stepped back");
    expectNext("clock stepped back, again");
    center.close();
    expectNext("after close");
    setNow(1700000000.75);
    expectNext("clock back at the start, after close");
}

TEST_F(AppCenterIdentifiersTest, MessageIdIsNegatedCounterPlusSeconds)
{
    center.close();
    setNow(4.0e9);
    const qint64 first = center.getMsgID();
    const qint64 second = center.getMsgID();
    EXPECT_EQ(first, -qint64(4000000001));
    EXPECT_EQ(second, -qint64(4000000002));
}

TEST_F(AppCenterIdentifiersTest, RandomNameIsWholeSeconds)
{
    setNow(100.75);
    EXPECT_EQ(center.getDateAsRandomName(), QStringLiteral("101"));
}

TEST_F(AppCenterIdentifiersTest, Jids)
{
    EXPECT_EQ(center.userJID(QStringLiteral("13800138000"), false),
              QStringLiteral("13800138000@q"));
    EXPECT_EQ(center.userJID(QStringLiteral("13800138000"), true),
              QStringLiteral("13800138000@q/mac"));
    EXPECT_EQ(center.userJID(QStringLiteral("Bob"), true), QStringLiteral("bob@q/mac"));
    EXPECT_TRUE(center.userJID(QStringLiteral("a@b"), true).isEmpty());
    EXPECT_TRUE(center.userJID(QStringLiteral("a/b"), false).isEmpty());
    EXPECT_EQ(center.getGroupDomin(), QStringLiteral("conference.q"));

    const struct
    {
        QString jid, account, bare;
    } cases[] = {
        {QStringLiteral("123@q/mac"), QStringLiteral("123"), QStringLiteral("123@q")},
        {QStringLiteral("123@q"), QStringLiteral("123"), QStringLiteral("123@q")},
        {QStringLiteral("plain"), QStringLiteral("plain"), QStringLiteral("plain")},
        {QStringLiteral("a@b@c/r/s"), QStringLiteral("a"), QStringLiteral("a@b@c")},
        {QString(), QString(), QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppCenter::getAccountFromJID(c.jid), c.account) << c.jid.toStdString();
        EXPECT_EQ(AppCenter::getBareJid(c.jid), c.bare) << c.jid.toStdString();
    }
}

} // namespace
