// ctest-label: ui
#include "Base/Category/NSImage+JPEGAlpha.h"
#include "Platform/UserDefaults.h"
#include "UserInfo/Model/AvatarCatalogue.h"
#include "UserInfo/Model/AvatarUpload.h"
#include "support/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QUrlQuery>
#include <QtGui/QPainter>
#include <gtest/gtest.h>

namespace {

// The stored catalogue is put back as it was, pass or fail.
class CatalogueGuard
{
public:
    CatalogueGuard() : m_saved(UserDefaults::standard().value(AvatarCatalogue::DefaultsKey)) {}
    // Restoring in the destructor also covers a failed ASSERT, which returns from the test early.
    ~CatalogueGuard() { UserDefaults::standard().setValue(AvatarCatalogue::DefaultsKey, m_saved); }

private:
    QVariant m_saved;
};

} // namespace

TEST(AvatarModelTest, CatalogueMergesEachSlotAndKeepsTheOther)
{
    CatalogueGuard guard;
    // Entries already stored would turn up in the key lists compared below, so the test starts
    // from nothing.
    UserDefaults::standard().setValue(AvatarCatalogue::DefaultsKey, QVariant());
    // The ids and times come both as strings and as numbers. The numeric id 7 is accepted and
    // later appears as the key "7".
    AvatarCatalogue::Changes first = AvatarCatalogue::parseList(
        R"({"addList":[{"fileId":"a1","fileName":"sun.bmp"},{"fileName":"lost"},{"fileId":7,"fileName":"sea.bmp"}],"delList":[],"updateTime":"5"})");
    ASSERT_EQ(first.added.size(), 2); // an entry without a file id is skipped
    ASSERT_TRUE(AvatarCatalogue::merge(0, first));
    ASSERT_TRUE(AvatarCatalogue::merge(
        1, AvatarCatalogue::parseList(
               R"({"addList":[{"fileId":"g1","fileName":"team.bmp"}],"updateTime":9})")));
    // A later own answer replaces only the own slot.
    ASSERT_TRUE(AvatarCatalogue::merge(
        0,
        AvatarCatalogue::parseList(
            R"({"addList":[{"fileId":"a2","fileName":"leaf.bmp"}],"delList":[{"fileId":"a1"}]})")));
    // Slot 0 keeps its files under "0" and its update time under "00", slot 1 under "1" and "11".
    // The second answer for slot 0 removed a1, added a2 and left 7 alone. QVariantMap sorts its
    // keys, so "7" comes before "a2".
    const QVariantMap stored = UserDefaults::standard().value(AvatarCatalogue::DefaultsKey).toMap();
    EXPECT_EQ(stored.value(QStringLiteral("0")).toMap().keys(),
              (QStringList{QStringLiteral("7"), QStringLiteral("a2")}));
    EXPECT_EQ(stored.value(QStringLiteral("00")).toString(), QStringLiteral("5")); // none sent
    EXPECT_EQ(stored.value(QStringLiteral("1")).toMap().keys(), QStringList{QStringLiteral("g1")});
    EXPECT_EQ(stored.value(QStringLiteral("11")).toString(), QStringLiteral("9"));
    // Nothing new: nothing written.
    EXPECT_FALSE(AvatarCatalogue::merge(0, AvatarCatalogue::parseList("not json")));
    // Valid JSON with two empty lists counts as no change, just like text that cannot be parsed.
    EXPECT_FALSE(
        AvatarCatalogue::merge(0, AvatarCatalogue::parseList(R"({"addList":[],"delList":[]})")));
}

TEST(AvatarModelTest, AddressesEscapeEveryValueAndCarryNoToken)
{
    // The file name carries characters with a meaning in a URL. Unescaped, the ampersand would
    // start a second category parameter and the hash would cut off the rest as a fragment.
    const QString address = AvatarCatalogue::downloadAddress(
        QStringLiteral("http://127.0.0.1:8080"), 0, QStringLiteral("a&category=pri#x.png"),
        QStringLiteral("7"));
    EXPECT_FALSE(address.contains(QStringLiteral("token")));
    const QUrlQuery query(QUrl(address).query());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("category")), QStringLiteral("sys"));
    // Full decoding is needed to compare with the original name, since by default QUrlQuery leaves
    // some escapes in place.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("fileName"), QUrl::FullyDecoded),
              QStringLiteral("a&category=pri#x.png"));
    EXPECT_EQ(query.allQueryItemValues(QStringLiteral("category")).size(), 1);

    // Unlike the download address, the list request does carry the token, and it has to be escaped
    // too.
    const QUrl list = AvatarCatalogue::listUrl(QStringLiteral("http://h:1"), QStringLiteral("t&k"),
                                               1, QStringLiteral("1 2"));
    EXPECT_EQ(QUrlQuery(list.query()).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded),
              QStringLiteral("t&k"));
    EXPECT_EQ(QUrlQuery(list.query()).queryItemValue(QStringLiteral("type")),
              QStringLiteral("mucAvatar"));

    // The token is removed whatever its case and wherever it stands, and the remaining parameters
    // stay joined correctly.
    EXPECT_EQ(AvatarCatalogue::publishableAddress(
                  QStringLiteral("http://h/download?token=abc&fileId=1&TOKEN=x")),
              QStringLiteral("http://h/download?fileId=1"));
    EXPECT_EQ(AvatarCatalogue::publishableAddress(QStringLiteral("http://h/d?fileId=1")),
              QStringLiteral("http://h/d?fileId=1"));

    const QString upload = AvatarUpload::uploadUrl(QStringLiteral("http://h:1"),
                                                   QStringLiteral("tk"), QStringLiteral("1.jpg"),
                                                   QStringLiteral("AB"), QStringLiteral("100&x=1"));
    // The double ampersand is part of the expected address. It adds an empty item to the query,
    // and the profile id after it can still be read.
    EXPECT_TRUE(upload.contains(QStringLiteral("type=avatar&&fileName=1.jpg")));
    EXPECT_EQ(QUrlQuery(QUrl(upload).query())
                  .queryItemValue(QStringLiteral("profileId"), QUrl::FullyDecoded),
              QStringLiteral("100&x=1"));
    // The address in the server's answer loses its token as well, and an answer without an address
    // gives an empty string.
    EXPECT_EQ(AvatarUpload::answerUrl(R"({"url":"http://h/download?token=s&fileId=f2"})"),
              QStringLiteral("http://h/download?fileId=f2"));
    EXPECT_TRUE(AvatarUpload::answerUrl(R"({"fileId":"f2"})").isEmpty());
}

TEST(AvatarModelTest, TheCroppedSquareIsScaledAndKeepsItsTransparency)
{
    QImage picture(400, 300, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    {
        // The inner block ends the painter before the picture is read.
        QPainter p(&picture);
        p.fillRect(QRect(150, 100, 100, 100), QColor(200, 30, 30));
    }
    const QRect crop = AvatarUpload::defaultCrop(picture.size());
    // The default crop is the largest centred square: the side is the smaller dimension, 300, and
    // x is (400 - 300) / 2 = 50. The red square thus moves to 100..199 in the result, which puts
    // pixel 150,150 inside it and 5,5 outside.
    EXPECT_EQ(crop, QRect(50, 0, 300, 300));
    const QByteArray data = AvatarUpload::encode(picture, crop, 0.9);
    ASSERT_TRUE(NSImageJPEGAlpha::isContainer(data));
    const QImage back = NSImageJPEGAlpha::imageWithData(data);
    ASSERT_EQ(back.size(), QSize(300, 300));
    // JPEG coding is lossy, so the pixel checks allow a margin instead of asking for exact values.
    EXPECT_LT(qAlpha(back.pixel(5, 5)), 10);      // transparent stays transparent
    EXPECT_GT(qAlpha(back.pixel(150, 150)), 245); // the square's middle is opaque
    EXPECT_GT(qRed(back.pixel(150, 150)), 150);

    QImage big(4000, 3000, QImage::Format_RGB32);
    big.fill(Qt::blue);
    // The crop reaches beyond the picture on every side and is first cut to 4000 by 3000. The
    // longer side is then scaled to the limit. A crop wholly outside leaves nothing to encode,
    // hence the empty result below.
    const QImage scaled = NSImageJPEGAlpha::imageWithData(
        AvatarUpload::encode(big, QRect(-50, -50, 5000, 5000), 0.8));
    EXPECT_EQ(scaled.width(), AvatarUpload::kMaxSide);
    EXPECT_TRUE(AvatarUpload::encode(big, QRect(5000, 5000, 10, 10), 0.8).isEmpty());

    EXPECT_EQ(AvatarUpload::hashCode("abc"), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
    EXPECT_DOUBLE_EQ(AvatarUpload::qualityFor(1024000), 0.75);
    EXPECT_DOUBLE_EQ(AvatarUpload::qualityFor(1000), 1.0);
}

TEST(AvatarModelTest, PicturesAreReadOnlyFromSmallRegularFiles)
{
    const QString dir = TestSupport::freshDir(QStringLiteral("avatar-files"));
    QString why;
    // A directory exists but is not a regular file, so it yields a null image.
    EXPECT_TRUE(AvatarUpload::loadPicture(dir, &why).isNull());
    // The name ends in .png but the content is plain text, so this passes only if the content
    // decides.
    QFile text(dir + QStringLiteral("/a.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    // Closing writes out the buffered text, so that loadPicture reads the whole file.
    text.close();
    EXPECT_TRUE(AvatarUpload::loadPicture(text.fileName(), &why).isNull());
    EXPECT_EQ(why, QStringLiteral("not a picture"));
    QImage tiny(4, 4, QImage::Format_ARGB32);
    tiny.fill(Qt::red);
    ASSERT_TRUE(tiny.save(dir + QStringLiteral("/b.png")));
    // The reason argument is optional and is left out here.
    EXPECT_FALSE(AvatarUpload::loadPicture(dir + QStringLiteral("/b.png")).isNull());
}
