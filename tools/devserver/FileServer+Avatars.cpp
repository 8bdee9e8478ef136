// The stock avatar catalogues ("/list") and the account check of avatar uploads.

#include "FileServer.h"

#include "PlatformServer.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QUrl>

namespace {

// A 60 x 60 picture in the plainest format every image reader takes: a 24-bit bitmap with a
// ring of one colour on white.
QByteArray stockBitmap(int red, int green, int blue)
{
    constexpr int side = 60;
    constexpr int rowBytes = side * 3; // already a multiple of four
    QByteArray bmp;
    // BMP numbers are little-endian: 10854, the file size written below, is 0x2A66 and goes out as
    // 66 2A 00 00.
    const auto le32 = [&bmp](quint32 v) {
        for (int i = 0; i < 4; ++i)
            bmp.append(char((v >> (8 * i)) & 0xFF));
    };
    const auto le16 = [&bmp](quint16 v) {
        bmp.append(char(v & 0xFF));
        bmp.append(char(v >> 8));
    };
    bmp.append("BM");
    // The pixels start after a 14-byte file header and a 40-byte info header, 54 bytes in all.
    // With 180 * 60 = 10800 bytes of pixels the file has 10854.
    le32(54 + rowBytes * side);
    le32(0);
    le32(54);
    le32(40);
    le32(side);
    le32(side);
    le16(1);
    le16(24);
    le32(0);
    le32(rowBytes * side);
    le32(2835);
    le32(2835);
    le32(0);
    le32(0);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int dx = x - side / 2, dy = y - side / 2;
            const int d2 = dx * dx + dy * dy;
            // A filled disc of radius 26 around (30, 30): at (55, 30) the squared distance is 625
            // and the pixel is coloured, at (56, 30) it is 676 and stays white.
            const bool ink = d2 < 26 * 26;
            // A 24-bit bitmap stores each pixel as blue, green, red.
            bmp.append(char(ink ? blue : 255));
            bmp.append(char(ink ? green : 255));
            bmp.append(char(ink ? red : 255));
        }
    }
    return bmp;
}

} // namespace

// A token is the MD5 in hex of "<profileId>&&<password>", so there is no table of tokens: it is
// worked out anew for each account until one matches. The token's letter case does not matter. An
// empty result means that no account fits.
QString FileServer::accountForToken(const QString& token) const
{
    if (token.isEmpty())
        return QString();
    for (const Seed::Account& account : m_server.seed().accounts()) {
        const QByteArray text =
            (account.profileId + QStringLiteral("&&") + account.password).toUtf8();
        if (QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex()) ==
            token.toLower())
            return account.profileId;
    }
    return QString();
}

// Puts generated bytes through the same store as uploads, so they get an id and can be downloaded
// like them. Gives an empty id if the file cannot be opened.
QString FileServer::storeBitmap(const QString& name, const QByteArray& bytes)
{
    const QString path = newUploadPath();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(bytes);
    // Closed before store(), which renames the file, so that the buffered bytes are on disk by
    // then.
    file.close();
    return store(path, name, bytes.size(),
                 QString::fromLatin1(
                     QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()))
        .id;
}

QString FileServer::helperAvatarAddress()
{
    // Made on first use and kept by its id; if storing failed, the id is still empty and the next
    // call tries again.
    if (m_helperAvatarId.isEmpty())
        m_helperAvatarId = storeBitmap(QStringLiteral("helper.bmp"), stockBitmap(0, 150, 136));
    return base() +
           QStringLiteral("/download?category=sys&type=avatar&fileName=helper.bmp&fileId=") +
           m_helperAvatarId;
}

void FileServer::makeStockAvatars()
{
    // A filled list marks the work as done, so repeated requests do not store the pictures again.
    if (!m_stock.isEmpty())
        return;
    const QList<std::tuple<QString, QString, int, int, int>> pictures = {
        {QStringLiteral("avatar"), QStringLiteral("sun.bmp"), 240, 160, 40},
        {QStringLiteral("avatar"), QStringLiteral("sea.bmp"), 40, 120, 220},
        {QStringLiteral("avatar"), QStringLiteral("leaf.bmp"), 60, 170, 90},
        {QStringLiteral("avatar"), QStringLiteral("rose.bmp"), 220, 70, 120},
        {QStringLiteral("avatar"), QStringLiteral("plum.bmp"), 130, 80, 190},
        {QStringLiteral("avatar"), QStringLiteral("stone.bmp"), 120, 120, 120},
        {QStringLiteral("mucAvatar"), QStringLiteral("team.bmp"), 30, 160, 160},
        {QStringLiteral("mucAvatar"), QStringLiteral("sky.bmp"), 90, 150, 230},
        {QStringLiteral("mucAvatar"), QStringLiteral("fire.bmp"), 230, 90, 50},
    };
    // Must be above 0: avatarList() gives out pictures added after the client's time, and a first
    // request counts as time 0.
    m_catalogueTime = 1;
    for (const auto& [type, name, r, g, b] : pictures) {
        const QString id = storeBitmap(name, stockBitmap(r, g, b));
        // The last 0 is removedAt and means that the picture is still in the catalogue.
        if (!id.isEmpty())
            m_stock.append({type, id, name, m_catalogueTime, 0});
    }
}

QByteArray FileServer::avatarList(const QString& token, const QString& type, const QString& since,
                                  int* status)
{
    if (accountForToken(token).isEmpty()) {
        *status = 403;
        m_server.record(QStringLiteral("http-list %1 refused").arg(type));
        return R"({"error":"bad token"})";
    }
    // Comes after the token check, so a refused request creates no files.
    makeStockAvatars();
    // An empty or unreadable time turns into 0 and so asks for the full list.
    const qint64 from = since.toLongLong();
    QJsonArray added, deleted;
    for (const StockPicture& picture : std::as_const(m_stock)) {
        if (picture.type != type)
            continue;
        // For type "avatar" a request with time 0 gets all six pictures and updateTime "1"; asking
        // again with 1 gets none, since 1 > 1 is false. Removals are told only to a client with a
        // time above 0, as a first request has nothing to drop.
        if (picture.removedAt == 0 && picture.addedAt > from)
            added.append(QJsonObject{{QStringLiteral("fileId"), picture.fileId},
                                     {QStringLiteral("fileName"), picture.fileName}});
        else if (picture.removedAt > from && from > 0)
            deleted.append(QJsonObject{{QStringLiteral("fileId"), picture.fileId}});
    }
    *status = 200;
    m_server.record(QStringLiteral("http-list %1 since=%2 added=%3 deleted=%4")
                        .arg(type, since)
                        .arg(added.size())
                        .arg(deleted.size()));
    return QJsonDocument(
               QJsonObject{{QStringLiteral("addList"), added},
                           {QStringLiteral("delList"), deleted},
                           {QStringLiteral("updateTime"), QString::number(m_catalogueTime)}})
        .toJson(QJsonDocument::Compact);
}

QString FileServer::avatarAddress(const StoredFile& file) const
{
    return base() + QStringLiteral("/download?category=pri&type=avatar&fileId=") + file.id;
}
