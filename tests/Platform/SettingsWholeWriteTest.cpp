#include "Platform/SettingsWriteErrors.h"
#include "Platform/UserDefaults.h"
#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QVariant>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A record archived as bytes, as the program stores the signed-in user.
QByteArray archive(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

// The avatar catalogue's form: a map of many short entries.
QVariantMap shortEntries(int count)
{
    QVariantMap map;
    for (int i = 0; i < count; ++i)
        map.insert(QStringLiteral("%1").arg(100000 + i), QStringLiteral("h/%1.jpg").arg(i));
    return map;
}

QStringList listOf(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("13900%1@q/Tessel").arg(i, 6, 10, QLatin1Char('0'));
    return list;
}

class SettingsWholeWriteTest : public SettingsWriteErrorsTest
{
protected:
    void TearDown() override
    {
        SettingsWriteErrorsTest::TearDown();
        TestSupport::unmountTmpfs(m_mount);
    }

    // A disk of `kibibytes` holding settings with a record and a key after where the new value
    // goes; false when no tmpfs can be mounted.
    bool settingsOnSmallDisk(int kibibytes)
    {
        m_mount = TestSupport::mountTmpfs(QStringLiteral("whole-write"), kibibytes);
        if (m_mount.isEmpty())
            return false;
        m_path = m_mount + QStringLiteral("/Tessel.conf");
        UserDefaults defaults(m_path);
        defaults.setValue(QStringLiteral("currentUser"), archive(kRecordBytes));
        defaults.setValue(QStringLiteral("lastAccounts"), QStringLiteral("13900000001"));
        defaults.synchronize();
        return true;
    }

    // Fills the disk but for `kibibytes`; the filler's path.
    QString leaveFree(int kibibytes)
    {
        const QString spare = m_mount + QStringLiteral("/spare");
        if (!TestSupport::writeFileOfSize(spare, qint64(kibibytes) * 1024))
            return QString();
        const QString filler = TestSupport::fillDisk(m_mount);
        return QFile::remove(spare) ? filler : QString();
    }

    QStringList besideTheSettings() const
    {
        return QDir(m_mount).entryList({QStringLiteral("Tessel.conf.*")}, QDir::Files);
    }

    static constexpr int kRecordBytes = 20000;
    QString m_mount;
    QString m_path;
};

// A 400 KiB disk with settings of some 20 KB and 120 KiB free takes the old file again but not
// the new one. Whatever the kind of the new value, no write cuts the file short: the event loop's
// write and synchronize() both leave it as it was, say so, and keep the value pending; once there
// is room the next write lands all of it. The map row is the avatar catalogue's case.
TEST_F(SettingsWholeWriteTest, AWriteWithoutRoomForTheWholeFileLeavesTheOldOne)
{
    constexpr int kDiskKiB = 400;
    constexpr int kFreeKiB = 120;
    const struct
    {
        const char* name;
        QVariant value;
        std::function<bool(const QVariant&)> readBack;
    } kinds[] = {
        {"text", QString(150000, QLatin1Char('t')),
         [](const QVariant& v) { return v.toString() == QString(150000, QLatin1Char('t')); }},
        {"bytes", archive(150000),
         [](const QVariant& v) { return v.toByteArray() == archive(150000); }},
        {"map of short entries", shortEntries(1500),
         [](const QVariant& v) { return v.toMap() == shortEntries(1500); }},
        {"list", listOf(8000), [](const QVariant& v) { return v.toStringList() == listOf(8000); }},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        TestSupport::unmountTmpfs(m_mount);
        if (!settingsOnSmallDisk(kDiskKiB))
            GTEST_SKIP() << "no tmpfs can be mounted here";
        const QByteArray before = TestSupport::readFile(m_path);
        ASSERT_TRUE(before.contains("lastAccounts=")) << before.left(200).constData();
        const QString filler = leaveFree(kFreeKiB);
        ASSERT_FALSE(filler.isEmpty());
        m_writeErrors = 0;

        UserDefaults defaults(m_path);
        defaults.setValue(QStringLiteral("kSystemHead"), kind.value);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(TestSupport::readFile(m_path), before)
            << "the main loop's write cut the settings";
        defaults.synchronize();
        EXPECT_EQ(TestSupport::readFile(m_path), before) << "synchronize() cut the settings";
        EXPECT_GT(m_writeErrors, 0) << "the failed write was not said";
        EXPECT_TRUE(besideTheSettings().isEmpty()) << besideTheSettings().join(u' ').toStdString();
        EXPECT_TRUE(kind.readBack(defaults.value(QStringLiteral("kSystemHead"))));

        ASSERT_TRUE(QFile::remove(filler));
        defaults.synchronize();
        EXPECT_GT(QFileInfo(m_path).size(), qint64(kFreeKiB) * 1024)
            << "the new file was not written, or would have fit";
        const UserDefaults reopened(m_path);
        EXPECT_TRUE(kind.readBack(reopened.value(QStringLiteral("kSystemHead"))));
        EXPECT_EQ(reopened.dataForKey(QStringLiteral("currentUser")), archive(kRecordBytes));
        EXPECT_EQ(reopened.stringForKey(QStringLiteral("lastAccounts")),
                  QStringLiteral("13900000001"));
    }
}

} // namespace
