// ctest-keyring
#include "Platform/Keychain.h"

#include <QtCore/QStringList>

#include <gtest/gtest.h>

namespace {

TEST(KeychainTest, UsesTheSecretService)
{
    ASSERT_EQ(qgetenv("TESSEL_KEYRING_EXPECTED"), QByteArray("1"))
        << "run through tests/support/with-keyring.sh";
    EXPECT_TRUE(Keychain::isPersistent());
}

TEST(KeychainTest, SetGetOverwriteDelete)
{
    const QString service = QStringLiteral("com.q7r2.nimbara");
    const QString account = QStringLiteral("uuid_nimbara");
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
    const QStringList secrets = {QStringLiteral("密码：你好世界🙂"),
                                 QStringLiteral(" spaced  "), QStringLiteral("line\nbreak"),
                                 QString()};
    for (const QString& secret : secrets) {
        ASSERT_TRUE(Keychain::setPassword(service, QStringLiteral("13800000000"), secret));
        const auto got = Keychain::password(service, QStringLiteral("13800000000"));
        ASSERT_TRUE(got.has_value()) << secret.toStdString();
        EXPECT_EQ(*got, secret);
    }
    Keychain::deletePassword(service, QStringLiteral("13800000000"));
}

TEST(KeychainTest, ServicesAndAccountsAreSeparate)
{
    const QString account = QStringLiteral("张三");
    ASSERT_TRUE(Keychain::setPassword(QStringLiteral("svc.one"), account, QStringLiteral("one")));
    ASSERT_TRUE(Keychain::setPassword(QStringLiteral("svc.two"), account, QStringLiteral("two")));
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

} // namespace
