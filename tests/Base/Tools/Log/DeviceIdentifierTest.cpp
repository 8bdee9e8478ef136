// ctest-keyring
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Log/LogUtility.h"
#include "Platform/Keychain.h"
#include "Platform/SystemInfo.h"

#include <QtCore/QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Service and account together name the one keyring item that both LogUtility and AppCenter read.
const QString Service = QStringLiteral("com.q7r2.nimbara");
const QString Account = QStringLiteral("uuid_nimbara");

class DeviceIdentifierTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Stops unless the keyring script set the variable, because googletest skips the test body
        // after a fatal failure in SetUp.
        ASSERT_EQ(qgetenv("TESSEL_KEYRING_EXPECTED"), QByteArray("1"))
            << "run through tests/support/with-keyring.sh";
        ASSERT_TRUE(Keychain::isPersistent());
        // Removes a leftover item, so every test starts with no kept identifier.
        Keychain::deletePassword(Service, Account);
    }
    void TearDown() override { Keychain::deletePassword(Service, Account); }
};

// With nothing kept, the first call takes the machine's identifier and stores it. Later reads,
// also through AppCenter, then find that same value.
TEST_F(DeviceIdentifierTest, FirstCallKeepsTheMachinesIdentifier)
{
    const QString machine = LogUtility::getCurrentDeviceUUID();
    ASSERT_FALSE(machine.isEmpty()) << "no /etc/machine-id here";
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(machine)
                    .hasMatch())
        << machine.toStdString();
    EXPECT_EQ(machine, SystemInfo::hardwareUUID());

    EXPECT_EQ(LogUtility().getUUIDString(), machine);
    EXPECT_EQ(Keychain::password(Service, Account), machine);
    // The centre reads the same item.
    EXPECT_EQ(AppCenter::sharedInstance().getUUIDString(), machine);
}

TEST_F(DeviceIdentifierTest, AKeptIdentifierWinsOverTheMachinesAnswer)
{
    // Has a valid form but is a made-up value, so it can be told from the machine's own.
    const QString kept = QStringLiteral("01234567-89AB-CDEF-0123-456789ABCDEF");
    ASSERT_TRUE(Keychain::setPassword(Service, Account, kept));
    // Asked repeatedly, to show that reading never replaces the kept item.
    for (int call = 0; call < 3; ++call)
        EXPECT_EQ(LogUtility::sharedInstance().getUUIDString(), kept) << call;
    EXPECT_EQ(Keychain::password(Service, Account), kept);
}

} // namespace
