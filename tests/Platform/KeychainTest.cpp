// ctest-keyring
#include "Platform/Keychain.h"

#include <QtCore/QMap>
#include <QtCore/QStringList>

#include <gtest/gtest.h>
#include <libsecret/secret.h>

namespace {

// Sets TESSEL_HOME for a while (unsets it for an empty value) and puts the old value back.
class HomeGuard
{
public:
    // m_old is read in the initialiser, before the body changes the variable. An unset variable
    // reads as empty, and set() turns empty back into unset.
    explicit HomeGuard(const QByteArray& home) : m_old(qgetenv("TESSEL_HOME")) { set(home); }
    ~HomeGuard() { set(m_old); }
    // Static, so a test can switch homes several times while a single guard keeps the value from
    // before the test.
    static void set(const QByteArray& home)
    {
        if (home.isEmpty())
            qunsetenv("TESSEL_HOME");
        else
            qputenv("TESSEL_HOME", home);
    }

private:
    QByteArray m_old;
};

// Describes an item with service and account only. The tests use it both to store such an item
// without going through Keychain and to search for items. The entry with a null name ends the
// attribute list, and the static storage keeps the returned pointer valid.
const SecretSchema* oldSchema()
{
    static const SecretSchema s = {"org.tessel.Secret",
                                   SECRET_SCHEMA_NONE,
                                   {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

TEST(KeychainTest, UsesTheSecretService)
{
    // Makes a run outside the script fail visibly. ASSERT leaves this test alone; the others still
    // run.
    ASSERT_EQ(qgetenv("TESSEL_KEYRING_EXPECTED"), QByteArray("1"))
        << "run through tests/support/with-keyring.sh";
    EXPECT_TRUE(Keychain::isPersistent());
}

TEST(KeychainTest, SetGetOverwriteDelete)
{
    const QString service = QStringLiteral("com.q7r2.nimbara");
    const QString account = QStringLiteral("uuid_nimbara");
    // The keyring must hold no such item yet, so each test deletes what it stored under its names
    // or uses names of its own.
    EXPECT_FALSE(Keychain::password(service, account).has_value());

    ASSERT_TRUE(Keychain::setPassword(service, account, QStringLiteral("first")));
    EXPECT_EQ(Keychain::password(service, account), QStringLiteral("first"));

    ASSERT_TRUE(Keychain::setPassword(service, account, QStringLiteral("second")));
    EXPECT_EQ(Keychain::password(service, account), QStringLiteral("second"));

    EXPECT_TRUE(Keychain::deletePassword(service, account));
    EXPECT_FALSE(Keychain::password(service, account).has_value());
    EXPECT_FALSE(Keychain::deletePassword(service, account)) << "nothing left to delete";
}

TEST(KeychainTest, SecretsKeepTheirExactText)
{
    const QString service = QStringLiteral("tessel.password");
    // Covers text outside ASCII with an emoji that takes two UTF-16 units, outer spaces, a line
    // break and a null string.
    const QStringList secrets = {QStringLiteral("密码：你好世界🙂"),
                                 QStringLiteral(" spaced  "), QStringLiteral("line\nbreak"),
                                 QString()};
    for (const QString& secret : secrets) {
        ASSERT_TRUE(Keychain::setPassword(service, QStringLiteral("13800000000"), secret));
        const auto got = Keychain::password(service, QStringLiteral("13800000000"));
        // Tells a stored empty secret from a missing item: the last case must give a value, though
        // that value has no characters.
        ASSERT_TRUE(got.has_value()) << secret.toStdString();
        // QString compares null and empty as equal, so the last case may come back as either.
        EXPECT_EQ(*got, secret);
    }
    Keychain::deletePassword(service, QStringLiteral("13800000000"));
}

TEST(KeychainTest, ServicesAndAccountsAreSeparate)
{
    const QString account = QStringLiteral("张三");
    ASSERT_TRUE(Keychain::setPassword(QStringLiteral("svc.one"), account, QStringLiteral("one")));
    ASSERT_TRUE(Keychain::setPassword(QStringLiteral("svc.two"), account, QStringLiteral("two")));
    // Shares its service with the first item but not its account, while "svc.two" shares the
    // account but not the service. Deleting the first must leave both neighbours, so a match on
    // one attribute alone would show up here.
    ASSERT_TRUE(Keychain::setPassword(QStringLiteral("svc.one"), QStringLiteral("other"),
                                      QStringLiteral("three")));
    EXPECT_EQ(Keychain::password(QStringLiteral("svc.one"), account), QStringLiteral("one"));
    EXPECT_EQ(Keychain::password(QStringLiteral("svc.two"), account), QStringLiteral("two"));

    EXPECT_TRUE(Keychain::deletePassword(QStringLiteral("svc.one"), account));
    EXPECT_FALSE(Keychain::password(QStringLiteral("svc.one"), account).has_value());
    EXPECT_EQ(Keychain::password(QStringLiteral("svc.two"), account), QStringLiteral("two"));
    EXPECT_EQ(Keychain::password(QStringLiteral("svc.one"), QStringLiteral("other")),
              QStringLiteral("three"));
}

// The secrets of the items "tessel.token" / "13900000001" by the home they carry ("" for none).
QMap<QString, QString> itemsByHome()
{
    // Asks libsecret directly, so the result does not depend on how Keychain picks its items. The
    // query leaves out "home", and a search matches items that have further attributes, so items
    // of every home and those without one are found. Without SECRET_SEARCH_ALL just the first
    // match would come back.
    GList* all = secret_password_search_sync(
        oldSchema(), SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
        nullptr, "service", "tessel.token", "account", "13900000001", nullptr);
    QMap<QString, QString> byHome;
    for (GList* at = all; at; at = at->next) {
        auto* item = static_cast<SecretRetrievable*>(at->data);
        GHashTable* attributes = secret_retrievable_get_attributes(item);
        // The string belongs to the attribute table, which is why the table is released after the
        // insert has copied the text.
        const auto* home = static_cast<const char*>(g_hash_table_lookup(attributes, "home"));
        // libsecret stores the schema name as an attribute too: service, account and schema make
        // 3, and a home makes 4.
        EXPECT_EQ(g_hash_table_size(attributes), home ? 4u : 3u) << "service, account, schema";
        SecretValue* value = secret_retrievable_retrieve_secret_sync(item, nullptr, nullptr);
        byHome.insert(QString::fromUtf8(home ? home : ""),
                      value ? QString::fromUtf8(secret_value_get_text(value)) : QString());
        if (value)
            secret_value_unref(value);
        g_hash_table_unref(attributes);
    }
    // Drops the reference held on each found item together with the list itself.
    g_list_free_full(all, g_object_unref);
    return byHome;
}

// A run with TESSEL_HOME (./run.sh, the tests) has items of its own that no run with another home
// reads, replaces or deletes; a run without one keeps the items as an earlier version made them.
TEST(KeychainTest, EachHomeHasItsOwnItemsAndRunsWithoutAHomeKeepTheirs)
{
    const QString service = QStringLiteral("tessel.token");
    const QString account = QStringLiteral("13900000001");
    const QByteArray homeA = "/tmp/tessel-home-a";
    const QByteArray homeB = "/tmp/tessel-home-b";
    // Starts without a home, and restores the caller's TESSEL_HOME even when an ASSERT leaves the
    // test early.
    const HomeGuard guard{QByteArray()};

    // An item of an earlier version: service and account only.
    GError* error = nullptr;
    // "old" is the label and "plain" the secret. The attribute pairs are variadic, so the closing
    // nullptr is needed to end them.
    ASSERT_TRUE(secret_password_store_sync(oldSchema(), SECRET_COLLECTION_DEFAULT, "old", "plain",
                                           nullptr, &error, "service", "tessel.token", "account",
                                           "13900000001", nullptr));
    EXPECT_EQ(Keychain::password(service, account), QStringLiteral("plain"));

    const struct
    {
        QByteArray home;
        QString secret;
    } runs[] = {{homeA, QStringLiteral("a")}, {homeB, QStringLiteral("b")}};
    for (const auto& run : runs) {
        HomeGuard::set(run.home);
        // Home A must not see "plain", and home B must see neither "plain" nor the "a" stored one
        // round earlier.
        EXPECT_FALSE(Keychain::password(service, account).has_value()) << run.home.constData();
        ASSERT_TRUE(Keychain::setPassword(service, account, run.secret));
    }
    HomeGuard::set(QByteArray());
    // The two stores above must have left the item without a home alone. Replacing it now must in
    // turn leave theirs alone, although service and account are the same for all three items.
    EXPECT_EQ(Keychain::password(service, account), QStringLiteral("plain"));
    ASSERT_TRUE(Keychain::setPassword(service, account, QStringLiteral("plain 2")));
    for (const auto& run : runs) {
        HomeGuard::set(run.home);
        EXPECT_EQ(Keychain::password(service, account), run.secret) << run.home.constData();
    }

    // One item per home, each with its home, and the user's own in the old form.
    const QMap<QString, QString> expected = {{QString(), QStringLiteral("plain 2")},
                                             {QString::fromUtf8(homeA), QStringLiteral("a")},
                                             {QString::fromUtf8(homeB), QStringLiteral("b")}};
    EXPECT_EQ(itemsByHome(), expected);

    HomeGuard::set(QByteArray());
    // Service and account match all three items here, so a delete that did not look at the home
    // could take "a" or "b" with it.
    EXPECT_TRUE(Keychain::deletePassword(service, account));
    EXPECT_FALSE(Keychain::password(service, account).has_value());
    const QMap<QString, QString> homed = {{QString::fromUtf8(homeA), QStringLiteral("a")},
                                          {QString::fromUtf8(homeB), QStringLiteral("b")}};
    EXPECT_EQ(itemsByHome(), homed);
    // With a home set the delete takes that home's item alone: "a" goes and "b" stays.
    HomeGuard::set(homeA);
    EXPECT_EQ(Keychain::password(service, account), QStringLiteral("a"));
    EXPECT_TRUE(Keychain::deletePassword(service, account));
    const QMap<QString, QString> left = {{QString::fromUtf8(homeB), QStringLiteral("b")}};
    EXPECT_EQ(itemsByHome(), left);
    HomeGuard::set(homeB);
    EXPECT_EQ(Keychain::password(service, account), QStringLiteral("b"));
    EXPECT_TRUE(Keychain::deletePassword(service, account));
    HomeGuard::set(QByteArray());
    // The earlier store without a home replaced an existing item; this one has nothing to replace
    // and must create it.
    ASSERT_TRUE(Keychain::setPassword(service, account, QStringLiteral("new")))
        << "made anew when no item is left";
    EXPECT_EQ(Keychain::password(service, account), QStringLiteral("new"));
    // Leaves no item behind for these names.
    EXPECT_TRUE(Keychain::deletePassword(service, account));
}

} // namespace
