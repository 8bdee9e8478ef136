#include "Platform/UserDefaults.h"

#include "Platform/Paths.h"
#include "support/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QThread>
#include <gtest/gtest.h>
#include <memory>

namespace {

class UserDefaultsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path = TestSupport::freshDir(QStringLiteral("defaults")) + QStringLiteral("/Tessel.conf");
    }
    std::unique_ptr<UserDefaults> open() { return std::make_unique<UserDefaults>(path); }

    QString path;
};

TEST_F(UserDefaultsTest, TypedValuesSurviveAReopen)
{
    const QByteArray archive("\x00\x01\xff bytes with a NUL and @ByteArray(", 36);
    {
        auto defaults = open();
        defaults->setValue(QStringLiteral("currentVersion"), QStringLiteral("1.2.1"));
        defaults->setValue(QStringLiteral("lastAccounts"), QStringLiteral("张三@q"));
        defaults->setValue(QStringLiteral("isAutoLogin"), true);
        defaults->setValue(QStringLiteral("MakePhoneMethod"), 3);
        defaults->setValue(QStringLiteral("maxMsgIDFromNet"), qint64(9007199254740993LL));
        defaults->setValue(QStringLiteral("negative"), -42);
        defaults->setValue(QStringLiteral("13800000000"), archive);
        defaults->setValue(QStringLiteral("atText"), QStringLiteral("@all"));
        defaults->synchronize();
    }
    auto defaults = open();
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("currentVersion")), QStringLiteral("1.2.1"));
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("lastAccounts")), QStringLiteral("张三@q"));
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("isAutoLogin")));
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("MakePhoneMethod")), 3);
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("maxMsgIDFromNet")), 9007199254740993LL);
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("negative")), -42);
    EXPECT_EQ(defaults->dataForKey(QStringLiteral("13800000000")), archive);
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("atText")), QStringLiteral("@all"));
}

TEST_F(UserDefaultsTest, MissingKeysReadAsEmptyFalseAndZero)
{
    auto defaults = open();
    EXPECT_FALSE(defaults->contains(QStringLiteral("absent")));
    EXPECT_FALSE(defaults->value(QStringLiteral("absent")).isValid());
    EXPECT_TRUE(defaults->stringForKey(QStringLiteral("absent")).isEmpty());
    EXPECT_FALSE(defaults->boolForKey(QStringLiteral("absent")));
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("absent")), 0);
    EXPECT_TRUE(defaults->dataForKey(QStringLiteral("absent")).isEmpty());
}

TEST_F(UserDefaultsTest, KeysWithSeparatorsStayExactAndDistinct)
{
    const QStringList keys = {QStringLiteral("a"),     QStringLiteral("a/b"),
                              QStringLiteral("a//b"),  QStringLiteral("/a"),
                              QStringLiteral("a\\b"),  QStringLiteral("a%2Fb"),
                              QStringLiteral("键 名"), QStringLiteral("x=y;z")};
    {
        auto defaults = open();
        for (int i = 0; i < keys.size(); ++i)
            defaults->setValue(keys[i], i);
        defaults->synchronize();
    }
    auto defaults = open();
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ(defaults->integerForKey(keys[i]), i) << keys[i].toStdString();
    defaults->removeObjectForKey(QStringLiteral("a"));
    EXPECT_FALSE(defaults->contains(QStringLiteral("a")));
    EXPECT_TRUE(defaults->contains(QStringLiteral("a/b"))) << "removing a key removes no group";
}

TEST_F(UserDefaultsTest, RemoveInvalidValueAndClear)
{
    auto defaults = open();
    defaults->setValue(QStringLiteral("currentUser"), QByteArray("archive"));
    defaults->setValue(QStringLiteral("keep"), QStringLiteral("k"));
    defaults->removeObjectForKey(QString());
    EXPECT_TRUE(defaults->contains(QStringLiteral("keep"))) << "an empty key must not clear all";

    defaults->setValue(QStringLiteral("currentUser"), QVariant());
    EXPECT_FALSE(defaults->contains(QStringLiteral("currentUser")));

    defaults->clear();
    EXPECT_FALSE(defaults->contains(QStringLiteral("keep")));
    EXPECT_FALSE(open()->contains(QStringLiteral("keep")));
}

TEST_F(UserDefaultsTest, PendingChangesReachTheFileWithoutSynchronize)
{
    auto defaults = open();
    defaults->setValue(QStringLiteral("currentVersion"), QStringLiteral("1.2.1"));
    // The main loop writes changes out on its own.
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("1.2.1");
    }));
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing)
{
    auto defaults = open();
    QList<QThread*> threads;
    for (int t = 0; t < 4; ++t) {
        threads.append(QThread::create([&, t] {
            for (int i = 0; i < 100; ++i)
                defaults->setValue(QStringLiteral("k%1_%2").arg(t).arg(i), i);
        }));
        threads.last()->start();
    }
    for (QThread* thread : threads) {
        // Pump so that the main thread's own writes run alongside.
        TestSupport::waitUntil([thread] { return thread->isFinished(); });
        delete thread;
    }
    defaults->synchronize();
    auto reopened = open();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(reopened->integerForKey(QStringLiteral("k%1_%2").arg(t).arg(i)), i);
}

TEST(UserDefaultsStandardTest, LivesInTheConfigRoot)
{
    UserDefaults& defaults = UserDefaults::standard();
    EXPECT_EQ(defaults.filePath(), Paths::configRoot() + QStringLiteral("/Tessel.conf"));
    EXPECT_TRUE(defaults.filePath().startsWith(qEnvironmentVariable("TESSEL_HOME")));
    defaults.setValue(QStringLiteral("probe"), QStringLiteral("v"));
    defaults.synchronize();
    EXPECT_TRUE(QFile::exists(defaults.filePath()));
}

} // namespace
