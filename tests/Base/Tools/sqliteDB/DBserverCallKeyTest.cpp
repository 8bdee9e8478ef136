// ctest-label: store
// ctest-keyring
#include "CallKeyFixture.h"

namespace {

TEST_F(CallKeyTest, KeyReachesTheKeychainOnlyWithACommittedRow)
{
    ASSERT_TRUE(store().insertOrg(org(QStringLiteral("o-commit"), QStringLiteral("key-A"))));
    EXPECT_EQ(keychainItem(QStringLiteral("o-commit")), QStringLiteral("key-A"));
    EXPECT_EQ(column(QStringLiteral("o-commit")), QString());
    EXPECT_FALSE(fileHolds(QStringLiteral("key-A")));

    // A batch that rolls back changes neither the row nor the key, whether it brings a new key
    // or an empty one (which would remove the item).
    sql(QStringLiteral("CREATE TRIGGER refuse_bad BEFORE INSERT ON org_info WHEN NEW._orgId = "
                       "'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // The refused row is listed last, so a store that wrote keys row by row, ahead of the commit,
    // could already have changed the item of "o-commit". Both rounds must leave "key-A" in place.
    for (const char* key : {"key-B", ""}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(store().insertOrgUseTransaction(
            {org(QStringLiteral("o-commit"), QString::fromUtf8(key)),
             org(QStringLiteral("bad"), QStringLiteral("key-bad"))}));
        EXPECT_EQ(keychainItem(QStringLiteral("o-commit")), QStringLiteral("key-A"));
        EXPECT_FALSE(keychainItem(QStringLiteral("bad")));
        EXPECT_EQ(store().loadOrg(QStringLiteral("o-commit"))->callOrgKey, QStringLiteral("key-A"));
    }

    // The same empty key as in the second round above, but now the batch commits, so the item is
    // removed.
    ASSERT_TRUE(store().insertOrgUseTransaction({org(QStringLiteral("o-commit"), {})}));
    EXPECT_FALSE(keychainItem(QStringLiteral("o-commit")));
    EXPECT_EQ(store().loadOrg(QStringLiteral("o-commit"))->callOrgKey, QString());
}

TEST_F(CallKeyTest, KeysOfAnOlderDatabaseMoveToTheKeychainAndLeaveTheFile)
{
    storeLegacyKey(QStringLiteral("o-legacy"), QStringLiteral("legacy-first-7c1"),
                   QStringLiteral("legacy-second-9d2"));
    // An organisation whose item the keychain holds already keeps that item.
    ASSERT_TRUE(Keychain::setPassword(DBserver::callOrgKeyService(), QStringLiteral("o-both"),
                                      QStringLiteral("keychain-wins")));
    // The row is given a key that differs from the keychain's, so the checks below can tell which
    // of the two survived.
    storeLegacyKey(QStringLiteral("o-both"), QStringLiteral("stale-first-1aa"),
                   QStringLiteral("stale-second-2bb"));
    // Shows that fileHolds can find a key stored in the clear. Without this, the checks for
    // absence at the end could pass for the wrong reason.
    ASSERT_TRUE(fileHolds(QStringLiteral("legacy-second-9d2")));

    // Selecting the account runs the migration; everything above only prepares the old state.
    store().selectDB(QStringLiteral("alice"));
    EXPECT_EQ(count(QStringLiteral("org_info"), QStringLiteral("_callOrgKey <> ''")), 0);
    EXPECT_EQ(keychainItem(QStringLiteral("o-legacy")), QStringLiteral("legacy-second-9d2"));
    EXPECT_EQ(store().loadOrg(QStringLiteral("o-legacy"))->callOrgKey,
              QStringLiteral("legacy-second-9d2"));
    EXPECT_EQ(keychainItem(QStringLiteral("o-both")), QStringLiteral("keychain-wins"));
    EXPECT_EQ(store().loadOrg(QStringLiteral("o-both"))->callOrgKey,
              QStringLiteral("keychain-wins"));
    // Covers the replaced keys as well as the current ones: the "first" values are no longer in
    // any row, only possibly in the file's free space.
    for (const char* text :
         {"legacy-first-7c1", "legacy-second-9d2", "stale-first-1aa", "stale-second-2bb"})
        EXPECT_FALSE(fileHolds(QString::fromUtf8(text))) << text;
    // The name set by the UPDATE in storeLegacyKey is still there, so moving the key left the rest
    // of the row alone.
    EXPECT_EQ(store().loadOrg(QStringLiteral("o-legacy"))->orgName, QStringLiteral("short"));
}

} // namespace
