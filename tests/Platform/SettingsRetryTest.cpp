#include "Platform/SettingsWriteErrors.h"
#include "Platform/UserDefaults.h"
#include "support/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using TestSupport::waitUntil;

namespace {

// Why a write is refused, made and taken away again.
class Reason
{
public:
    virtual ~Reason() = default;
    // False, with a message, when it cannot be made here.
    virtual bool make(const QString& folder, std::string* why) = 0;
    virtual void remove() = 0;
};

// Another process holds the settings' lock until it is killed, as a stuck writer would.
class HeldLock : public Reason
{
public:
    bool make(const QString& folder, std::string* why) override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("flock")).isEmpty()) {
            *why = "flock(1) is needed";
            return false;
        }
        TestSupport::endWithTest(m_holder);
        // One process takes the lock, says so and sleeps holding it.
        m_holder.start(QStringLiteral("flock"),
                       {QStringLiteral("--no-fork"), folder + QStringLiteral("/Tessel.conf.lock"),
                        QStringLiteral("sh"), QStringLiteral("-c"),
                        QStringLiteral("echo held; exec sleep 600")});
        if (!m_holder.waitForReadyRead(20000) || !m_holder.readAll().startsWith("held")) {
            *why = "the lock holder did not start";
            return false;
        }
        return true;
    }
    void remove() override
    {
        m_holder.kill();
        m_holder.waitForFinished(10000);
    }
    ~HeldLock() override { remove(); }

private:
    QProcess m_holder;
};

class FullDisk : public Reason
{
public:
    bool make(const QString& folder, std::string* why) override
    {
        m_filler = TestSupport::fillDisk(folder);
        if (m_filler.isEmpty())
            *why = "the disk could not be filled";
        return !m_filler.isEmpty();
    }
    void remove() override { QFile::remove(m_filler); }

private:
    QString m_filler;
};

class SettingsRetryTest : public SettingsWriteErrorsTest
{
protected:
    void TearDown() override
    {
        SettingsWriteErrorsTest::TearDown();
        TestSupport::unmountTmpfs(m_mount);
    }

    // Settings on a small disk of their own, holding one key; false when no tmpfs can be mounted.
    bool settingsOnSmallDisk()
    {
        TestSupport::unmountTmpfs(m_mount);
        m_mount = TestSupport::mountTmpfs(QStringLiteral("settings-retry"), 256);
        if (m_mount.isEmpty())
            return false;
        m_path = m_mount + QStringLiteral("/Tessel.conf");
        UserDefaults(m_path).setValue(QStringLiteral("currentVersion"), QStringLiteral("1"));
        return TestSupport::readFile(m_path).contains("currentVersion=1");
    }

    // Such settings, and a reason their writes are refused, made by `make`; null, with why, when
    // the machine cannot.
    std::unique_ptr<Reason> refusingWrites(const std::function<std::unique_ptr<Reason>()>& make,
                                           std::string* why)
    {
        if (!settingsOnSmallDisk()) {
            *why = "no tmpfs can be mounted here";
            return nullptr;
        }
        std::unique_ptr<Reason> reason = make();
        if (!reason->make(m_mount, why))
            return nullptr;
        m_writeErrors = 0;
        return reason;
    }

    QString m_mount;
    QString m_path;
};

const struct
{
    const char* name;
    std::function<std::unique_ptr<Reason>()> make;
} kReasons[] = {
    {"a lock another process holds", [] { return std::make_unique<HeldLock>(); }},
    {"a full disk", [] { return std::make_unique<FullDisk>(); }},
};

// The main loop's write is refused; once the reason is gone the change reaches the file with no
// further synchronize(), as a kill before the next one would otherwise lose it.
TEST_F(SettingsRetryTest, ARefusedWriteLandsOnceItCan)
{
    for (const auto& r : kReasons) {
        SCOPED_TRACE(r.name);
        std::string why;
        const std::unique_ptr<Reason> reason = refusingWrites(r.make, &why);
        if (!reason)
            GTEST_SKIP() << why;

        UserDefaults defaults(m_path);
        defaults.setValue(QStringLiteral("lastAccounts"), QStringLiteral("13900000001"));
        ASSERT_TRUE(waitUntil([&] { return m_writeErrors > 0; }, 10000))
            << "the main loop did not try to write";
        EXPECT_FALSE(TestSupport::readFile(m_path).contains("lastAccounts"));

        reason->remove();
        EXPECT_TRUE(waitUntil(
            [&] { return TestSupport::readFile(m_path).contains("lastAccounts=13900000001"); },
            20000))
            << "what was pending was not written once it could be";
        EXPECT_TRUE(TestSupport::readFile(m_path).contains("currentVersion=1"));
    }
}

// What an instance could not write by its end is given up with it: neither a try it left behind
// nor a later instance on the file writes it.
TEST_F(SettingsRetryTest, WhatAnEndedInstanceCouldNotWriteIsNotWrittenLater)
{
    for (const auto& r : kReasons) {
        SCOPED_TRACE(r.name);
        std::string why;
        const std::unique_ptr<Reason> reason = refusingWrites(r.make, &why);
        if (!reason)
            GTEST_SKIP() << why;
        {
            UserDefaults defaults(m_path);
            defaults.setValue(QStringLiteral("lastAccounts"), QStringLiteral("13900000001"));
            ASSERT_TRUE(waitUntil([&] { return m_writeErrors > 0; }, 10000));
        }
        reason->remove();
        UserDefaults(m_path).setValue(QStringLiteral("currentVersion"), QStringLiteral("2"));
        ASSERT_TRUE(TestSupport::readFile(m_path).contains("currentVersion=2"));
        // Past the first try's pause.
        TestSupport::pumpFor(2500);
        EXPECT_FALSE(TestSupport::readFile(m_path).contains("lastAccounts"));
        EXPECT_TRUE(TestSupport::readFile(m_path).contains("currentVersion=2"));
    }
}

} // namespace
