/*
 * Checks the ids, addresses, local paths, size texts and digests that AppCenter hands out, mostly
 * against literal expected values. The tests share one process-wide AppCenter, so its message
 * counter, the save folders and the clock source carry over from test to test. The first group
 * therefore runs under a fixture that swaps the clock and restores it. The path tests instead set
 * a save folder at the start and clear it at the end, and some create real files so that name
 * collisions and length limits are met on disk.
 */
#include "Base/Tools/AppCenter.h"

#include "Base/Model/AppUser.h"
#include "Platform/Clock.h"
#include "support/TestSupport.h"

#include <QtCore/QCryptographicHash>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <gtest/gtest.h>

// Stands in the global namespace because GoogleTest finds printers by argument-dependent lookup,
// in the namespace of QString itself. With it a failed comparison shows readable text instead of a
// list of characters.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

class AppCenterIdentifiersTest : public ::testing::Test
{
protected:
    // The source installed by setNow captures this fixture, so it has to go before the fixture is
    // destroyed; a later clock read would otherwise reach a dead object.
    void TearDown() override { Clock::resetForTesting(); }

    // The first lambda reads the member at call time, so the clock stands still between two calls
    // of setNow. The second source is fixed at zero.
    void setNow(double seconds)
    {
        now = seconds;
        Clock::setSourceForTesting([this] { return now; }, [] { return qint64(0); });
    }

    double now = 0;
    AppCenter& center = AppCenter::sharedInstance();
};

TEST_F(AppCenterIdentifiersTest, RequestIdsAre32LowerHexAndUnique)
{
    const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
    QSet<QString> seen;
    // The set drops duplicates, so its size reaches 2000 only if no id came twice. The assertion
    // inside the loop stops at the first malformed id.
    for (int i = 0; i < 2000; ++i) {
        const QString id = center.getRequestID();
        ASSERT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 2000);
    EXPECT_TRUE(form.match(center.getUuidString()).hasMatch());
}

// Ids must be negative and strictly falling, whatever the clock does and even across close().
TEST_F(AppCenterIdentifiersTest, MessageIdsOnlyGoDown)
{
    setNow(1700000000.75);
    qint64 previous = center.getMsgID();
    EXPECT_LT(previous, 0);
    // Captures the last id by reference and moves it on, so each id is compared with the one
    // directly before it. The step text tells which situation failed.
    auto expectNext = [&](const char* step) {
        const qint64 id = center.getMsgID();
        EXPECT_LT(id, 0) << step;
        EXPECT_LT(id, previous) << step;
        previous = id;
    };
    for (int i = 0; i < 5; ++i) {
        expectNext("same second");
    }
    // An id made from the seconds alone would now rise, from about -1700000000 to -1600000000, and
    // break the order.
    setNow(1600000000.0);
    expectNext("clock stepped back");
    expectNext("clock stepped back, again");
    center.close();
    expectNext("after close");
    // The clock shows the starting second again, so ids built afresh from it could repeat those
    // given out at the top of the test.
    setNow(1700000000.75);
    expectNext("clock back at the start, after close");
}

TEST_F(AppCenterIdentifiersTest, MessageIdIsNegatedCounterPlusSeconds)
{
    // Closing first makes the counter start over, so the first id adds 1 to the seconds:
    // 4000000000 + 1, negated. The time lies far above the one used in the test before, so ids
    // already given out there cannot push the result lower. It also exceeds the signed 32-bit
    // range, which would expose a narrowing.
    center.close();
    setNow(4.0e9);
    const qint64 first = center.getMsgID();
    const qint64 second = center.getMsgID();
    EXPECT_EQ(first, -qint64(4000000001));
    EXPECT_EQ(second, -qint64(4000000002));
}

// The fraction is not cut off: 100.75 gives 101, not 100.
TEST_F(AppCenterIdentifiersTest, RandomNameIsWholeSeconds)
{
    setNow(100.75);
    EXPECT_EQ(center.getDateAsRandomName(), QStringLiteral("101"));
}

TEST_F(AppCenterIdentifiersTest, Jids)
{
    EXPECT_EQ(center.userJID(QStringLiteral("13800138000"), false),
              QStringLiteral("13800138000@q"));
    EXPECT_EQ(center.userJID(QStringLiteral("13800138000"), true),
              QStringLiteral("13800138000@q/mac"));
    // The account is put in lower case on its way into the address.
    EXPECT_EQ(center.userJID(QStringLiteral("Bob"), true), QStringLiteral("bob@q/mac"));
    // "@" and "/" separate the parts of an address, so an account containing either yields an
    // empty result rather than an ambiguous one.
    EXPECT_TRUE(center.userJID(QStringLiteral("a@b"), true).isEmpty());
    EXPECT_TRUE(center.userJID(QStringLiteral("a/b"), false).isEmpty());
    EXPECT_EQ(center.getGroupDomin(), QStringLiteral("conference.q"));

    // The account ends at the first "@" and the bare address at the first "/", so "a@b@c/r/s"
    // gives "a" and "a@b@c". Text without a separator comes back whole, and empty stays empty.
    const struct
    {
        QString jid, account, bare;
    } cases[] = {
        {QStringLiteral("123@q/mac"), QStringLiteral("123"), QStringLiteral("123@q")},
        {QStringLiteral("123@q"), QStringLiteral("123"), QStringLiteral("123@q")},
        {QStringLiteral("plain"), QStringLiteral("plain"), QStringLiteral("plain")},
        {QStringLiteral("a@b@c/r/s"), QStringLiteral("a"), QStringLiteral("a@b@c")},
        {QString(), QString(), QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppCenter::getAccountFromJID(c.jid), c.account) << c.jid.toStdString();
        EXPECT_EQ(AppCenter::getBareJid(c.jid), c.bare) << c.jid.toStdString();
    }
}

} // namespace

namespace {

TEST(AppCenterPathsTest, ReceivedFilesNeverLeaveOrOverwrite)
{
    AppCenter& center = AppCenter::sharedInstance();
    const QString folder = TestSupport::freshDir(QStringLiteral("downloads"));
    center.appUser()->fileSavePath = folder;
    // The assertion returns from this lambda only, so a failed open is reported but the test goes
    // on.
    auto touch = [&](const QString& name) {
        QFile file(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };

    EXPECT_EQ(center.getFullPathWithName(QStringLiteral("a.pdf")),
              folder + QStringLiteral("/a.pdf"));
    // Only the last component of an offered name is kept, which holds "../../.bashrc" inside the
    // folder.
    EXPECT_EQ(center.getFullPathWithName(QStringLiteral("../../.bashrc")),
              folder + QStringLiteral("/.bashrc"));
    EXPECT_EQ(center.getFullPathWithName(QStringLiteral("x/y/z.txt")),
              folder + QStringLiteral("/z.txt"));
    // ".." is a directory and leaves no usable name, so "file" takes its place.
    EXPECT_EQ(center.getFullPathWithName(QStringLiteral("..")), folder + QStringLiteral("/file"));
    EXPECT_EQ(center.getFullPathWithName(QStringLiteral("年终总结.docx")),
              folder + QStringLiteral("/年终总结.docx"));

    // For a taken name the stem ends at the first dot and the extension starts at the last one, so
    // "report.final.pdf" becomes "report(1).pdf" and loses ".final".
    touch(QStringLiteral("report.final.pdf"));
    EXPECT_EQ(center.getFullPathWithName(QStringLiteral("report.final.pdf")),
              folder + QStringLiteral("/report(1).pdf"));
    touch(QStringLiteral("report(1).pdf"));
    EXPECT_EQ(center.getFullPathWithName(QStringLiteral("report.final.pdf")),
              folder + QStringLiteral("/report(2).pdf"));

    // Occupies the plain name and the numbers 1 to 99, so the search for a free name has to
    // continue into three digits.
    touch(QStringLiteral("n.txt"));
    for (int i = 1; i <= 99; ++i) {
        touch(QStringLiteral("n(%1).txt").arg(i));
    }
    EXPECT_EQ(center.getFullPathWithName(QStringLiteral("n.txt")),
              folder + QStringLiteral("/n(100).txt"));
    center.appUser()->fileSavePath.clear();
}

TEST(AppCenterPathsTest, LongAndDotlessNamesGetPathsTheFileSystemTakes)
{
    AppCenter& center = AppCenter::sharedInstance();
    const QString folder = TestSupport::freshDir(QStringLiteral("downloads-long"));
    center.appUser()->fileSavePath = folder;
    center.setAccountSavePath(folder);
    // Each of these characters takes 3 bytes in UTF-8, so 90 of them make 270 bytes: over a
    // 255-byte name limit although the character count looks harmless.
    QString cjk90;
    for (int i = 0; i < 90; ++i)
        cjk90 += QStringLiteral("报");
    // Each path must be creatable: the file system is the judge of the limit.
    auto create = [](const QString& path) {
        QFile file(path);
        // NewOnly makes the open fail if the file exists, so success proves both that the name is
        // acceptable and that it was free.
        const bool ok = file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        EXPECT_TRUE(ok) << path.toStdString() << ": " << file.errorString().toStdString();
        return ok;
    };

    const struct
    {
        const char* name;
        QString offered;
        QString extension;
    } cases[] = {
        {"ninety CJK characters", cjk90 + QStringLiteral(".pdf"), QStringLiteral(".pdf")},
        {"two dots", cjk90 + QStringLiteral(".final.docx"), QStringLiteral(".docx")},
        {"no dot", cjk90, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSet<QString> handedOut;
        // Each round creates the file it was given, so the next call finds that name taken. Twelve
        // rounds let the number grow to two digits, where the longer suffix must still fit the
        // limit.
        for (int round = 0; round < 12; ++round) {
            const QString path = center.getFullPathWithName(c.offered);
            const QString name = QFileInfo(path).fileName();
            // The limit is counted in encoded bytes, not in characters.
            EXPECT_LE(name.toUtf8().size(), 255);
            // Shortening has to come out of the stem, so the extension survives. For the dotless
            // case the expected extension is empty and this check always holds.
            EXPECT_TRUE(name.endsWith(c.extension));
            EXPECT_TRUE(name.startsWith(QStringLiteral("报报报")));
            EXPECT_FALSE(handedOut.contains(path));
            handedOut.insert(path);
            ASSERT_TRUE(create(path));
        }
    }

    // A taken name without "." is numbered once, not doubled.
    ASSERT_TRUE(create(folder + QStringLiteral("/README")));
    EXPECT_EQ(center.getFullPathWithName(QStringLiteral("README")),
              folder + QStringLiteral("/README(1)"));

    // Cache names too long to keep become the address's digest, with the picture's extension.
    const QString picture = QStringLiteral("http://h/p/") + cjk90 + QStringLiteral(".jpg");
    const QString voice = QStringLiteral("http://h/d?fileId=") + cjk90;
    const QString picturePath = center.fileLocalPath(picture, QStringLiteral("Images"));
    const QString voicePath = center.VoicefileLocalPath(voice, QStringLiteral("Voice"));
    EXPECT_EQ(QFileInfo(picturePath).fileName(),
              AppCenter::imageFileName(picture) + QStringLiteral(".jpg"));
    EXPECT_EQ(QFileInfo(voicePath).fileName(),
              AppCenter::imageFileName(voice) + QStringLiteral(".amr"));
    // QFile does not create missing parent folders, so both must exist before the files are
    // opened.
    QDir().mkpath(folder + QStringLiteral("/Images"));
    QDir().mkpath(folder + QStringLiteral("/Voice"));
    EXPECT_TRUE(create(picturePath));
    EXPECT_TRUE(create(voicePath));
    center.setAccountSavePath(QString());
    center.appUser()->fileSavePath.clear();
}

TEST(AppCenterPathsTest, LocalNamesOfAddresses)
{
    AppCenter& center = AppCenter::sharedInstance();
    center.setAccountSavePath(QStringLiteral("/data/Tessel/138"));
    const QString address = QStringLiteral("http://h/download?x=1");
    EXPECT_EQ(center.fileLocalPath(QStringLiteral("http://h/p/a.jpg"), QStringLiteral("Images")),
              QStringLiteral("/data/Tessel/138/Images/a.jpg"));
    // ".." cannot serve as a file name, so the digest of the whole address is used instead.
    EXPECT_EQ(center.fileLocalPath(QStringLiteral("http://h/p/.."), QStringLiteral("Images")),
              QStringLiteral("/data/Tessel/138/Images/") +
                  AppCenter::imageFileName(QStringLiteral("http://h/p/..")));
    // Two fallbacks at once: the address ends in "/" and offers no name, so its digest is used,
    // and the folder "../.." is replaced by "file".
    EXPECT_EQ(center.fileLocalPath(QStringLiteral("http://h/"), QStringLiteral("../..")),
              QStringLiteral("/data/Tessel/138/file/") +
                  AppCenter::imageFileName(QStringLiteral("http://h/")));
    EXPECT_EQ(center.VoicefileLocalPath(QStringLiteral("http://h/d?fileId=abc123"),
                                        QStringLiteral("Voice")),
              QStringLiteral("/data/Tessel/138/Voice/abc123.amr"));
    // Only the last component of the fileId value is used, so the path stays in the Voice folder.
    EXPECT_EQ(center.VoicefileLocalPath(QStringLiteral("http://h/d?fileId=../../x"),
                                        QStringLiteral("Voice")),
              QStringLiteral("/data/Tessel/138/Voice/x.amr"));
    // An address without a fileId parameter comes back unchanged.
    EXPECT_EQ(AppCenter::VoicefileName(address), address);
    center.setAccountSavePath(QString());

    // Without an account folder there is no local path, so nothing lands in "/Images" or "/Voice".
    const struct
    {
        const char* address;
        const char* folder;
    } noFolder[] = {
        {"http://h/p/a.jpg", "Images"},
        {"http://h/p/..", "Images"},
        {"a.jpg", ""},
        {"http://h/d?fileId=abc123", "Voice"},
    };
    for (const auto& c : noFolder) {
        SCOPED_TRACE(c.address);
        const QString a = QString::fromUtf8(c.address);
        const QString f = QString::fromUtf8(c.folder);
        EXPECT_EQ(center.fileLocalPath(a, f), QString());
        EXPECT_EQ(center.VoicefileLocalPath(a, f), QString());
    }

    // Both calls give the MD5 of the text and differ only in letter case. Cached names depend on
    // the upper-case form.
    EXPECT_EQ(AppCenter::imageFileName(QStringLiteral("abc")),
              QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
    EXPECT_EQ(AppCenter::getMd5_32Bit(QStringLiteral("abc")),
              QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
}

TEST(AppCenterPathsTest, ImageAddresses)
{
    // One address carries both pictures: fileId and picSize describe the thumbnail, srcFileId and
    // srcPicSize the original.
    const QString combined = QStringLiteral(
        "http://f:80/"
        "download?category=pub&fileId=T1&picSize=100x80&srcFileId=F1&srcPicSize=1000x800");
    // The original's address is built by moving the src values into fileId and picSize: F1
    // replaces T1 and 1000x800 replaces 100x80.
    EXPECT_EQ(AppCenter::getOriginURL(combined),
              QStringLiteral("http://f:80/download?category=pub&fileId=F1&picSize=1000x800"));
    EXPECT_EQ(AppCenter::getThumbnailURL(combined),
              QStringLiteral("http://f:80/download?category=pub&fileId=T1&picSize=100x80"));
    EXPECT_EQ(AppCenter::getOriginNameFromURL(combined), QStringLiteral("F1.jpg"));
    EXPECT_EQ(AppCenter::getThumbnailNameFromURL(combined), QStringLiteral("T1.jpg"));
    EXPECT_EQ(AppCenter::imageName(combined), QStringLiteral("F1.jpg"));

    const QString plain = QStringLiteral("http://f/download?fileId=T1&picSize=1");
    // Holds the same four parameters with the src pair in front. That order is not recognised, so
    // the address is returned as it came, like one with no src pair or an empty one.
    const QString reversed =
        QStringLiteral("http://f/d?srcFileId=F&srcPicSize=2&fileId=T&picSize=1");
    for (const QString& address : {plain, reversed, QString()}) {
        EXPECT_EQ(AppCenter::getOriginURL(address), address);
        EXPECT_EQ(AppCenter::getThumbnailURL(address), address);
    }

    const QString group = AppCenter::groupAvatarDownloadPrefix();
    const QString transfer = AppCenter::transferDownloadPrefix();
    const QString pub = AppCenter::publicFilePrefix();
    // The prefix decides how the name is found: a group address gives its fileId plus ".jpg", a
    // transfer address the text between "fileName=" and the next "&&", a public file whatever
    // follows the prefix. If the parameter is missing or the host is unknown, the address itself
    // is returned.
    const struct
    {
        QString address, name;
    } heads[] = {
        {QStringLiteral("默认头像"), QStringLiteral("默认头像")},
        {QStringLiteral("/local/dir/a.png"), QStringLiteral("a.png")},
        {group + QStringLiteral("&fileId=G7"), QStringLiteral("G7.jpg")},
        {group, group},
        {transfer + QStringLiteral("?id=1&&fileName=x.doc&&size=12"), QStringLiteral("x.doc")},
        {transfer + QStringLiteral("?id=1&&size=12"), transfer + QStringLiteral("?id=1&&size=12")},
        {pub + QStringLiteral("pic.png"), QStringLiteral("pic.png")},
        {QStringLiteral("http://other/a.png"), QStringLiteral("http://other/a.png")},
    };
    for (const auto& c : heads) {
        EXPECT_EQ(AppCenter::getHeadImageName(c.address), c.name) << c.address.toStdString();
    }
    EXPECT_EQ(AppCenter::getOriginNameFromURL(pub + QStringLiteral("p.png")),
              QStringLiteral("p.png"));
}

TEST(AppCenterPathsTest, SizesNamesAndTextTests)
{
    // The unit is chosen before rounding to a whole number: 1536 / 1024 = 1.5 shows as 2KB, and
    // 1048575 is still below 1M, so it shows as 1024KB.
    const struct
    {
        qint64 bytes;
        const char* text;
    } sizes[] = {{0, "0B"},     {1023, "1023B"},     {1024, "1KB"},
                 {1536, "2KB"}, {1048575, "1024KB"}, {1048576, "1M"}};
    for (const auto& c : sizes) {
        EXPECT_EQ(AppCenter::getFileSizeByte(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
    }
    EXPECT_EQ(AppCenter::showFileSize(1023), QStringLiteral("1023B"));
    EXPECT_EQ(AppCenter::showFileSize(1536), QStringLiteral("1.50K"));
    EXPECT_EQ(AppCenter::showFileSize(1048576), QStringLiteral("1.00M"));
    EXPECT_EQ(AppCenter::showFileSize(1073741824), QStringLiteral("1.00G"));
    // The limit is 50 * 1024 * 1024 = 52428800 bytes, and a file of exactly that size is already
    // too large.
    EXPECT_TRUE(AppCenter::isLessThanOffLineMaxSize(52428799));
    EXPECT_FALSE(AppCenter::isLessThanOffLineMaxSize(52428800));

    // The suffix goes behind the extension, so the resulting name no longer ends in ".exe".
    EXPECT_EQ(AppCenter::getFileName(QStringLiteral("/a/b/setup.exe")),
              QStringLiteral("setup.exe重命名"));
    EXPECT_EQ(AppCenter::getFileName(QStringLiteral("/a/b/c.txt")), QStringLiteral("c.txt"));
    EXPECT_EQ(AppCenter::getFileName(QStringLiteral("plain")), QStringLiteral("plain"));
    // The type is the text after the last dot; a name without a dot is returned whole.
    EXPECT_EQ(AppCenter::getFileType(QStringLiteral("a.tar.gz")), QStringLiteral("gz"));
    EXPECT_EQ(AppCenter::getFileType(QStringLiteral("README")), QStringLiteral("README"));

    EXPECT_TRUE(AppCenter::convertNull(QStringLiteral("(null)")));
    EXPECT_TRUE(AppCenter::convertNull(QString()));
    EXPECT_FALSE(AppCenter::convertNull(QStringLiteral(" ")));
    EXPECT_TRUE(AppCenter::convertNull(QVariant()));
    // A variant holding nullptr counts as null just like an invalid one, while the number 0 is a
    // real value.
    EXPECT_TRUE(AppCenter::convertNull(QVariant::fromValue(nullptr)));
    EXPECT_FALSE(AppCenter::convertNull(QVariant(0)));
    EXPECT_TRUE(AppCenter::isEmptyString(QStringLiteral(" \n\t")));
    EXPECT_FALSE(AppCenter::isEmptyString(QStringLiteral(" a ")));
    EXPECT_TRUE(AppCenter::isPureNumandCharacters(QStringLiteral("0123")));
    // Empty text passes as purely numeric, so a caller that needs at least one digit has to test
    // for emptiness itself.
    EXPECT_TRUE(AppCenter::isPureNumandCharacters(QString()));
    EXPECT_FALSE(AppCenter::isPureNumandCharacters(QStringLiteral("12a34")));
    // U+2028 is the Unicode line separator; it becomes an ordinary newline.
    EXPECT_EQ(
        AppCenter::replaceReturnChar(QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b")),
        QStringLiteral("a\nb"));
}

TEST(AppCenterPathsTest, FileDigestsAndSizes)
{
    const QString folder = TestSupport::freshDir(QStringLiteral("digests"));
    const QString path = folder + QStringLiteral("/data.bin");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray content(1000, 'x');
    file.write(content);
    // Closing flushes QFile's buffer; until then the digest could be taken from an incomplete
    // file.
    file.close();
    EXPECT_EQ(
        AppCenter::getFileMd5(path),
        QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()));
    EXPECT_EQ(AppCenter::fileSizeAtPath(path), 1000);
    // A missing file gives no digest at all, but its size is 0, which cannot be told from an empty
    // file.
    EXPECT_EQ(AppCenter::getFileMd5(folder + QStringLiteral("/missing")), std::nullopt);
    EXPECT_EQ(AppCenter::fileSizeAtPath(folder + QStringLiteral("/missing")), 0);
    EXPECT_FALSE(AppCenter::isSxistAtPath(QString()));

    // A file read in several pieces, the last one short: every byte counts once.
    QByteArray large(2 * 1024 * 1024 + 4097, '\0');
    // i * 31 alone repeats every 256 bytes, which would make equally sized pieces identical. The i
    // / 1000 term shifts the pattern, so a piece read twice or out of order changes the digest.
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char((i * 31 + i / 1000) & 0xFF);
    const QString largePath = folder + QStringLiteral("/large.bin");
    QFile largeFile(largePath);
    ASSERT_TRUE(largeFile.open(QIODevice::WriteOnly));
    largeFile.write(large);
    largeFile.close();
    EXPECT_EQ(
        AppCenter::getFileMd5(largePath),
        QString::fromLatin1(QCryptographicHash::hash(large, QCryptographicHash::Md5).toHex()));
}

} // namespace
