#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/CipherKeyStore.h"
#include "Base/Tools/Connection/ConnectionKeys.h"
#include "Base/Tools/Log/LogUtility.h"
#include "Base/Tools/sqliteDB/OrgCallKeys.h"
#include "Platform/Keychain.h"
#include "Platform/Log.h"

#include "support/TestSupport.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <mutex>

namespace {

// Waits, without polling, until `name` has an owner on the session bus; false after `boundMs`.
bool waitForBusName(const char* name, int boundMs)
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    struct State
    {
        bool owned = false;
        bool expired = false;
    } state;
    const guint watch = g_bus_watch_name_on_connection(
        bus, name, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
            static_cast<State*>(data)->owned = true;
        },
        nullptr, &state, nullptr);
    GSource* timeout = g_timeout_source_new(guint(boundMs));
    g_source_set_callback(
        timeout,
        [](gpointer data) -> gboolean {
            static_cast<State*>(data)->expired = true;
            return G_SOURCE_REMOVE;
        },
        &state, nullptr);
    g_source_attach(timeout, context);
    while (!state.owned && !state.expired)
        g_main_context_iteration(context, TRUE);
    g_source_destroy(timeout);
    g_source_unref(timeout);
    g_bus_unwatch_name(watch);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    g_object_unref(bus);
    return state.owned;
}

// A keyring that was never set up: the Secret Service answers on the test's private bus, but it
// has no default collection to store into. Making one raises a prompt, which nothing on this bus
// can show, so the daemon ends it as dismissed: a user who turned the desktop's prompt down.
class CipherKeyStoreNoCollectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
            GTEST_SKIP() << "gnome-keyring-daemon missing";
        // A short folder: the daemon's control socket lies in it, and socket paths are short.
        ASSERT_TRUE(m_runtime.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), TestSupport::freshDir(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        m_daemon.setProcessEnvironment(env);
        m_daemon.start(QStringLiteral("gnome-keyring-daemon"),
                       {QStringLiteral("--foreground"), QStringLiteral("--components=secrets")});
        ASSERT_TRUE(m_daemon.waitForStarted(30000)) << m_daemon.errorString().toStdString();
        // On the bus within a tenth of a second on a quiet machine.
        ASSERT_TRUE(waitForBusName("org.freedesktop.secrets", 60000))
            << "gnome-keyring-daemon is not on the bus: "
            << m_daemon.readAllStandardError().toStdString();
    }
    void TearDown() override
    {
        Log::setSink({});
        m_daemon.kill();
        m_daemon.waitForFinished(30000);
    }

    // The prompts the daemon was asked to show so far.
    int prompts()
    {
        m_daemonLog += m_daemon.readAllStandardError();
        int count = 0;
        for (const QByteArray& line : m_daemonLog.split('\n'))
            count += line.toLower().contains("prompt");
        return count;
    }

    QTemporaryDir m_runtime{QDir::tempPath() + QStringLiteral("/tk-XXXXXX")};
    QProcess m_daemon;
    QByteArray m_daemonLog;
};

TEST_F(CipherKeyStoreNoCollectionTest, AKeyPairTheKeychainRefusesStillSignsThisSessionIn)
{
    std::mutex mutex;
    QStringList warnings;
    Log::setSink([&](LogLevel level, const QString& line) {
        std::lock_guard lock(mutex);
        if (level == LogLevel::Warning)
            warnings.append(line);
    });
    EXPECT_TRUE(Keychain::isPersistent());
    CipherKeyStore& keys = CipherKeyStore::shareInstance();
    ASSERT_TRUE(keys.generateRSAKeyPairWithKeySize(1024));
    ASSERT_TRUE(keys.exportRSAKeys());
    ASSERT_TRUE(keys.publicKeyBase64().has_value());
    ASSERT_TRUE(keys.privateKeyBase64().has_value());
    EXPECT_TRUE(keys.importRSAKeyWithType(1));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return prompts() >= 1; }, 30000));

    // The rest of a sign-in's secrets: the device identifier, the remembered password, an
    // organisation's call key. None of them asks again.
    const std::optional<QString> device = LogUtility::sharedInstance().getUUIDString();
    ASSERT_TRUE(device.has_value());
    auto user = std::make_shared<AppUser>();
    user->account = QStringLiteral("13900000001");
    user->profileId = user->account;
    user->PW = QStringLiteral("pw-of-the-session");
    user->isRememberPW = true;
    AppCenter::sharedInstance().addUserAccount(user);
    EXPECT_TRUE(OrgCallKeys::shared().store(QStringLiteral("org-1"), QStringLiteral("call-key")));

    // This process's own store goes to the daemon after all of the above, so its prompt comes
    // after any they raised.
    static const SecretSchema probe = {
        "org.tessel.Probe",
        SECRET_SCHEMA_NONE,
        {{"a", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    GError* error = nullptr;
    EXPECT_FALSE(secret_password_store_sync(&probe, SECRET_COLLECTION_DEFAULT, "probe", "x",
                                            nullptr, &error, "a", "b", nullptr));
    g_clear_error(&error);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return prompts() >= 2; }, 30000));
    EXPECT_EQ(prompts(), 2) << "one prompt for the session, one for the probe:\n"
                            << m_daemonLog.toStdString();

    // Every secret of the session is still there, in memory.
    EXPECT_FALSE(Keychain::isPersistent());
    EXPECT_TRUE(
        Keychain::password(ConnectionKeys::KeychainService, ConnectionKeys::ClientPrivatePem));
    EXPECT_EQ(LogUtility::sharedInstance().getUUIDString(), device);
    EXPECT_EQ(Keychain::password(AppCenter::accountPasswordService(), user->account),
              QStringLiteral("pw-of-the-session"));
    EXPECT_EQ(OrgCallKeys::shared().key(QStringLiteral("org-1")), QStringLiteral("call-key"));
    std::lock_guard lock(mutex);
    EXPECT_EQ(warnings.filter(QStringLiteral("kept in memory")).size(), 1)
        << warnings.join(QLatin1Char('\n')).toStdString();
}

} // namespace
