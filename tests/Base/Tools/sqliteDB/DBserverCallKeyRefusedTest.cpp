// ctest-label: store
// ctest-keyring
#include "CallKeyFixture.h"

#include <libsecret/secret.h>

namespace {

// Locks the test keyring's default collection for the whole program, so that every write is
// refused the way a locked keyring refuses it. Only inside the private session of the test set-up:
// never the keyring of the machine.
class LockedKeyring : public ::testing::Environment
{
public:
    // Runs once, before the first test. The display variables are blanked before the collection is
    // locked, so that a prompter the bus starts later already gets the blank values.
    void SetUp() override
    {
        // Must stay the first step: a failed ASSERT returns from here, before anything has been
        // locked.
        ASSERT_TRUE(CallKeyTest::inTestKeyringSession())
            << "run through tests/support/with-keyring.sh";
        GError* error = nullptr;
        // The unlock prompt that a locked collection asks for must not reach any display.
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        ASSERT_TRUE(bus) << (error ? error->message : "");
        GVariantBuilder env;
        g_variant_builder_init(&env, G_VARIANT_TYPE("a{ss}"));
        g_variant_builder_add(&env, "{ss}", "DISPLAY", "");
        g_variant_builder_add(&env, "{ss}", "WAYLAND_DISPLAY", "");
        // The call takes over the floating variant, and g_variant_new uses up the builder, so only
        // the reply and the bus need releasing.
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "UpdateActivationEnvironment", g_variant_new("(a{ss})", &env), nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        ASSERT_TRUE(reply) << (error ? error->message : "");
        g_variant_unref(reply);
        g_object_unref(bus);

        SecretService* service =
            secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
        ASSERT_TRUE(service) << (error ? error->message : "");
        SecretCollection* collection = secret_collection_for_alias_sync(
            service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
        ASSERT_TRUE(collection) << (error ? error->message : "");
        // A one-element list on the stack; it needs no freeing and takes no reference of its own
        // to the collection.
        GList list = {collection, nullptr, nullptr};
        // The return value is the number of objects locked, so 1 means that the collection really
        // is locked.
        ASSERT_EQ(secret_service_lock_sync(service, &list, nullptr, nullptr, &error), 1)
            << (error ? error->message : "");
        g_object_unref(collection);
        g_object_unref(service);
    }
};

// Initialised before main, so the environment is registered by the time the tests run. Googletest
// takes ownership and deletes it.
const auto* const kLocked = ::testing::AddGlobalTestEnvironment(new LockedKeyring);

TEST_F(CallKeyTest, RefusedKeyStaysInMemoryAndTheColumnStaysBlank)
{
    // Proves that the lock works. With a working keychain the key would load just as well, and the
    // test would say nothing about refusal.
    ASSERT_FALSE(Keychain::setPassword(QStringLiteral("probe"), QStringLiteral("probe"),
                                       QStringLiteral("x")))
        << "the keychain should refuse";
    ASSERT_TRUE(store().insertOrg(org(QStringLiteral("o-refused"), QStringLiteral("kept-3f4"))));
    EXPECT_EQ(column(QStringLiteral("o-refused")), QString());
    EXPECT_FALSE(fileHolds(QStringLiteral("kept-3f4")));
    // Column and file were just found without the key and the keychain refuses writes, so this
    // value can only come from memory.
    EXPECT_EQ(store().loadOrg(QStringLiteral("o-refused"))->callOrgKey, QStringLiteral("kept-3f4"));

    // A later key replaces it, also in memory.
    ASSERT_TRUE(store().insertOrgUseTransaction(
        {org(QStringLiteral("o-refused"), QStringLiteral("kept-later-5e6"))}));
    EXPECT_EQ(store().loadOrg(QStringLiteral("o-refused"))->callOrgKey,
              QStringLiteral("kept-later-5e6"));
}

TEST_F(CallKeyTest, MigrationWithARefusingKeychainStillEmptiesTheFile)
{
    storeLegacyKey(QStringLiteral("o-old"), QStringLiteral("old-first-8a8"),
                   QStringLiteral("old-second-9b9"));
    // Selecting the account again is what triggers the migration of the row stored above.
    store().selectDB(QStringLiteral("alice"));
    EXPECT_EQ(column(QStringLiteral("o-old")), QString());
    // The UPDATE in storeLegacyKey already replaced this key, so blanking the column alone would
    // not be enough to remove its leftover bytes.
    EXPECT_FALSE(fileHolds(QStringLiteral("old-first-8a8")));
    EXPECT_FALSE(fileHolds(QStringLiteral("old-second-9b9")));
    EXPECT_EQ(store().loadOrg(QStringLiteral("o-old"))->callOrgKey,
              QStringLiteral("old-second-9b9"));
}

} // namespace
