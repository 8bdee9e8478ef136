#include "Base/Tools/Connection/CipherKeyStore.h"
#include "Base/Tools/Connection/ConnectionKeys.h"
#include "Platform/Keychain.h"

#include "support/TestSupport.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <gtest/gtest.h>

namespace {

bool secretServiceAnswers()
{
    QProcess query;
    query.start(QStringLiteral("dbus-send"),
                {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                 QStringLiteral("--dest=org.freedesktop.DBus"),
                 QStringLiteral("/org/freedesktop/DBus"),
                 QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                 QStringLiteral("string:org.freedesktop.secrets")});
    query.waitForFinished(2000);
    return query.readAllStandardOutput().contains("boolean true");
}

// A keyring that was never set up: the Secret Service answers on the test's private bus, but it
// has no default collection to store into, and no prompter can make one.
class CipherKeyStoreNoCollectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("dbus-send")).isEmpty())
            GTEST_SKIP() << "gnome-keyring-daemon or dbus-send missing";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), TestSupport::freshDir(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), TestSupport::freshDir(QStringLiteral("run")));
        m_daemon.setProcessEnvironment(env);
        m_daemon.start(QStringLiteral("gnome-keyring-daemon"),
                       {QStringLiteral("--foreground"), QStringLiteral("--components=secrets")});
        ASSERT_TRUE(m_daemon.waitForStarted(5000));
        ASSERT_TRUE(TestSupport::waitUntil(secretServiceAnswers, 10000));
    }
    void TearDown() override
    {
        m_daemon.kill();
        m_daemon.waitForFinished(2000);
    }

    QProcess m_daemon;
};

TEST_F(CipherKeyStoreNoCollectionTest, AKeyPairTheKeychainRefusesStillSignsThisSessionIn)
{
    EXPECT_TRUE(Keychain::isPersistent());
    CipherKeyStore& keys = CipherKeyStore::shareInstance();
    ASSERT_TRUE(keys.generateRSAKeyPairWithKeySize(1024));
    ASSERT_TRUE(keys.exportRSAKeys());
    EXPECT_FALSE(
        Keychain::password(ConnectionKeys::KeychainService, ConnectionKeys::ClientPrivatePem))
        << "the keyring has no collection to hold it";
    ASSERT_TRUE(keys.publicKeyBase64().has_value());
    ASSERT_TRUE(keys.privateKeyBase64().has_value());
    EXPECT_TRUE(keys.importRSAKeyWithType(1));
}

} // namespace
