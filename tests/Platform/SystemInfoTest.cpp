/*
 * Checks the parsers of machine id and os-release text against fixed inputs, then the functions
 * that read the running machine. The parsers take the file's bytes as an argument, so malformed
 * text can be tried without touching the system, and they answer with an empty string when nothing
 * usable is found. The machine's own values vary, so they are checked by shape, by repetition or
 * against uname.
 */
#include "Platform/SystemInfo.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <gtest/gtest.h>
#include <sys/utsname.h>

namespace {

TEST(SystemInfoTest, MachineIdBecomesAnUpperCaseUuid)
{
    // Surrounding whitespace is dropped and exactly 32 hex digits of either case are needed. 31
    // digits, a final g or text that already has dashes give an empty result.
    struct Case
    {
        QByteArray input;
        const char* expected;
    } cases[] = {
        {"0123456789abcdef0123456789abcdef\n", "01234567-89AB-CDEF-0123-456789ABCDEF"},
        {"  FEDCBA98765432100123456789ABCDEF  ", "FEDCBA98-7654-3210-0123-456789ABCDEF"},
        {"0123456789abcdef0123456789abcde", ""},
        {"0123456789abcdef0123456789abcdeg", ""},
        {"01234567-89ab-cdef-0123-456789abcd", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SystemInfo::uuidFromMachineId(c.input), QString::fromLatin1(c.expected))
            << c.input.constData();
}

TEST(SystemInfoTest, VersionIdFromOsRelease)
{
    // The value may stand in double quotes, single quotes or none, and the last line may lack a
    // newline. PRETTY_NAME and a commented-out VERSION_ID must not match.
    struct Case
    {
        QByteArray input;
        const char* expected;
    } cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\nVERSION=\"12\"\n",
         "12"},
        {"VERSION_ID=22.04\n", "22.04"},
        {"VERSION_ID='3.18'", "3.18"},
        {"ID=debian\n#VERSION_ID=\"9\"\n", ""},
        {"NAME=x\n", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SystemInfo::versionIdFromOsRelease(c.input), QString::fromLatin1(c.expected))
            << c.input.constData();
}

TEST(SystemInfoTest, ReadsThisMachine)
{
    const QString uuid = SystemInfo::hardwareUUID();
    // A machine with neither file skips the format check.
    if (QFile::exists(QStringLiteral("/etc/machine-id")) ||
        QFile::exists(QStringLiteral("/var/lib/dbus/machine-id"))) {
        EXPECT_TRUE(
            QRegularExpression(
                QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                .match(uuid)
                .hasMatch())
            << uuid.toStdString();
        EXPECT_EQ(SystemInfo::hardwareUUID(), uuid) << "stable between calls";
    }
    if (QFile::exists(QStringLiteral("/etc/os-release"))) {
        EXPECT_FALSE(SystemInfo::systemVersion().isEmpty());
    }
    utsname info{};
    ASSERT_EQ(uname(&info), 0);
    EXPECT_EQ(SystemInfo::machineName(), QString::fromUtf8(info.machine));
}

} // namespace
