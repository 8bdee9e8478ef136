/*
 * Makes ids, splits and builds JIDs, and maps download addresses to file names, local paths and
 * size texts. For a cached file, the name is cut out of the address, cacheName() makes it fit one
 * path component, and inAccountFolder() puts it under the account's save path. Name lookups that
 * miss their marker mostly give back their input, and a path that cannot be built is empty.
 * Message ids depend on a counter and the last id, both guarded by m_msgIdMutex.
 */
#include "Base/Tools/AppCenter.h"

#include "Base/Tools/AppBundle.h"
#include "Base/Tools/JidPrep.h"
#include "Base/Tools/SafePath.h"
#include "Platform/Clock.h"
#include "Platform/Keychain.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"
#include "Platform/UserDefaults.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUuid>

#include <cmath>
#include <sys/utsname.h>

namespace {

// Without an account folder there is no place for the file: never a path from the root.
QString inAccountFolder(const QString& root, const QString& folder, const QString& name)
{
    if (root.isEmpty()) {
        return QString();
    }
    // Only the folder passes through safeComponent() here; name is taken as given, and both
    // callers run it through cacheName() first.
    return root + QLatin1Char('/') + SafePath::safeComponent(folder) + QLatin1Char('/') + name;
}

QString bundledResource(const QString& name)
{
    // An empty result means "not bundled", and fileLocalPath() then goes on to the account's
    // folder.
    if (!AppBundle::builtInImageNames().contains(name)) {
        return QString();
    }
    return AppBundle::hasImage(name) ? AppBundle::imagePath(name) : QString();
}

// The text between the last `from` and the last `to`; nullopt when either is missing or they
// are out of order.
std::optional<QString> betweenLast(const QString& text, const QString& from, const QString& to)
{
    const qsizetype start = text.lastIndexOf(from);
    const qsizetype end = text.lastIndexOf(to);
    // The end marker must start after the whole start marker, or the length below would be
    // negative. In "srcFileId=7&srcPicSize=9" the markers "srcFileId=" and "&srcPicSize=" start at
    // 0 and 11 and the first is 10 long, so one character, "7", is taken. Touching markers give an
    // empty text, not nullopt.
    if (start < 0 || end < 0 || end < start + from.size()) {
        return std::nullopt;
    }
    return text.mid(start + from.size(), end - start - from.size());
}

QString afterLast(const QString& text, const QString& marker)
{
    const qsizetype at = text.lastIndexOf(marker);
    return at < 0 ? text : text.mid(at + marker.size());
}

QString md5Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString prefixSetting(const char* key, const char* fallback)
{
    const QString value = UserDefaults::standard().stringForKey(QLatin1String(key));
    // The fallback also covers an empty setting: an empty prefix would match every address in
    // getHeadImageName().
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}

// The cache file name of `name` with `suffix` added.
QString cacheName(const QString& name, const QString& suffix, const QString& address)
{
    const QString fallback = AppCenter::imageFileName(address);
    bool cut = false;
    const QString safe = SafePath::safeComponent(name, fallback, &cut);
    if (!cut && SafePath::utf8Size(safe + suffix) <= SafePath::kMaxComponentBytes) {
        return safe + suffix;
    }
    // A cut name could stand for two pictures; the address's digest is one of its own.
    const qsizetype dot = safe.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 does not start an extension. The extension is used only when no suffix
    // is given, and a long one is cut to half the limit to leave room for the digest.
    const QString extension =
        dot > 0 ? SafePath::leftUtf8(safe.mid(dot), SafePath::kMaxComponentBytes / 2) : QString();
    return suffix.isEmpty() ? fallback + extension : fallback + suffix;
}

} // namespace

QString AppCenter::getRequestID() const
{
    return getUuidString();
}

QString AppCenter::getUuidString() const
{
    // Id128 gives 32 hex digits without braces or hyphens.
    return QUuid::createUuid().toString(QUuid::Id128);
}

qint64 AppCenter::getMsgID()
{
    std::lock_guard lock(m_msgIdMutex);
    ++m_msgIdCounter;
    const double value = -(static_cast<double>(m_msgIdCounter) + Clock::now());
    // A double outside the qint64 range cannot be cast, so such a value is replaced by one below
    // the last id. With counter 3 and clock 1000.5 the value -1003.5 is cut to -1003; if the clock
    // then reads 900, counter 4 gives -904, which is not lower, so the id becomes -1004.
    qint64 id =
        std::isfinite(value) && value > -9.0e18 ? static_cast<qint64>(value) : m_lastMsgId - 1;
    // The clock may step back and close() restarts the counter: ids still only ever go down, so
    // a new id never meets one that a stored message already holds.
    if (id >= m_lastMsgId) {
        id = m_lastMsgId - 1;
    }
    m_lastMsgId = id;
    return id;
}

QString AppCenter::getDateAsRandomName() const
{
    return QString::asprintf("%.0f", Clock::now());
}

QString AppCenter::userJID(const QString& account, bool full) const
{
    return JidPrep::jid(account, domain(), full ? resource() : QString()).value_or(QString());
}

QString AppCenter::getAccountFromJID(const QString& jid)
{
    const qsizetype at = jid.indexOf(QLatin1Char('@'));
    return at < 0 ? jid : jid.left(at);
}

QString AppCenter::getBareJid(const QString& jid)
{
    // The first slash counts, since a resource may hold slashes itself: "ann@q/a/b" gives "ann@q".
    const qsizetype slash = jid.indexOf(QLatin1Char('/'));
    return slash < 0 ? jid : jid.left(slash);
}

QString AppCenter::getGroupDomin() const
{
    return groupDomain() + QLatin1Char('.') + domain();
}

std::optional<QString> AppCenter::getUUIDString() const
{
    return Keychain::password(QStringLiteral("com.q7r2.nimbara"), QStringLiteral("uuid_nimbara"));
}

QString AppCenter::getCurrentDeviceString()
{
    struct utsname info
    {
    };
    return uname(&info) == 0 ? QString::fromUtf8(info.machine) : QString();
}

QString AppCenter::fileName(const QString& address)
{
    return afterLast(address, QStringLiteral("/"));
}

QString AppCenter::fileLocalPath(const QString& address, const QString& folder) const
{
    const QString name = fileName(address);
    const QString bundled = bundledResource(name);
    if (!bundled.isEmpty()) {
        return bundled;
    }
    return inAccountFolder(accountSavePath(), folder, cacheName(name, QString(), address));
}

QString AppCenter::VoicefileName(const QString& address)
{
    return afterLast(address, QStringLiteral("fileId="));
}

QString AppCenter::VoicefileLocalPath(const QString& address, const QString& folder) const
{
    const QString name = cacheName(VoicefileName(address), QStringLiteral(".amr"), address);
    TLOG_DEBUG(QStringLiteral("filename = ") + name);
    return inAccountFolder(accountSavePath(), folder, name);
}

QString AppCenter::getFullPathWithName(const QString& name) const
{
    return freePathWithName(downloadFolder(), name);
}

QString AppCenter::freePathWithName(const QString& folder, const QString& name)
{
    const QString safeName = SafePath::safeComponent(name);
    const qsizetype firstDot = safeName.indexOf(QLatin1Char('.'));
    const qsizetype lastDot = safeName.lastIndexOf(QLatin1Char('.'));
    // A name without "." is numbered as it is: "name(1)", never "name(1).name".
    QString extension = lastDot < 0 ? QString() : safeName.mid(lastDot);
    // The base ends at the first dot and the extension starts at the last, so a taken "a.tar.gz"
    // becomes "a(1).gz".
    QString base = firstDot < 0 ? safeName : safeName.left(firstDot);
    // A very long extension would crowd out the base, so the whole name is then numbered as if it
    // had none.
    if (SafePath::utf8Size(extension) > SafePath::kMaxComponentBytes / 2) {
        base = safeName;
        extension.clear();
    }

    const QString candidate = folder + QLatin1Char('/') + safeName;
    if (!isSxistAtPath(candidate)) {
        return candidate;
    }
    // The number and the extension always fit: the base gives way.
    const auto numbered = [&](const QString& tag) -> QString {
        const QString suffix = tag + extension;
        return folder + QLatin1Char('/') +
               SafePath::leftUtf8(base, SafePath::kMaxComponentBytes - SafePath::utf8Size(suffix)) +
               suffix;
    };
    // Counts on past 99 rather than hand out a taken path, which would overwrite that file.
    for (int i = 1; i < 100000; ++i) {
        const QString path = numbered(QStringLiteral("(%1)").arg(i));
        if (!isSxistAtPath(path)) {
            return path;
        }
    }
    // With 99999 numbers taken, a random UUID stands in for base and number.
    return folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::Id128) + extension;
}

bool AppCenter::isSxistAtPath(const QString& path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

qint64 AppCenter::fileSizeAtPath(const QString& path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.exists() ? info.size() : 0;
}

// Rounds to whole units and stops at M: 2048 gives "2KB" and 2147483648 gives "2048M".
QString AppCenter::getFileSizeByte(qint64 bytes)
{
    if (bytes < 1024) {
        return QString::asprintf("%lldB", static_cast<long long>(bytes));
    }
    if (bytes < 1048576) {
        return QString::asprintf("%0.0fKB", static_cast<double>(bytes) / 1024.0);
    }
    return QString::asprintf("%.0fM", static_cast<double>(bytes) / 1048576.0);
}

QString AppCenter::getFileName(const QString& path)
{
    const QString name = fileName(path);
    // The added text makes "setup.exe" end in something other than .exe.
    return name.endsWith(QStringLiteral(".exe")) ? name + QStringLiteral("重命名") : name;
}

QString AppCenter::imageName(const QString& address)
{
    if (!address.startsWith(QStringLiteral("http"))) {
        return fileName(address);
    }
    const std::optional<QString> id =
        betweenLast(address, QStringLiteral("srcFileId="), QStringLiteral("&srcPicSize="));
    return id ? *id + QStringLiteral(".jpg") : address;
}

QString AppCenter::imageFileName(const QString& address)
{
    return md5Hex(address.toUtf8()).toUpper();
}

void AppCenter::updateImageName(const QString& name, const QString& address, const QString& folder)
{
    const QString dir = QDir::homePath() + QLatin1Char('/') + SafePath::safeComponent(folder);
    const QString from = dir + QLatin1Char('/') + SafePath::safeComponent(name);
    // QFile::rename() does not replace an existing file: if the digest name is taken, both files
    // stay as they are.
    QFile::rename(from, dir + QLatin1Char('/') + imageFileName(address));
}

QString AppCenter::applicationDocumentsDirectory()
{
    return Paths::documents();
}

QString AppCenter::getFileType(const QString& name)
{
    return afterLast(name, QStringLiteral("."));
}

// Keeps two decimals above the byte range, so 1536 gives "1.50K"; the largest qint32 is shown as
// "2.00G".
QString AppCenter::showFileSize(qint32 bytes)
{
    if (bytes < 1024) {
        return QString::asprintf("%dB", bytes);
    }
    if (bytes <= 1048575) {
        return QString::asprintf("%.2fK", bytes / 1024.0);
    }
    if (bytes < 1073741824) {
        return QString::asprintf("%.2fM", bytes / 1048576.0);
    }
    return QString::asprintf("%.2fG", bytes / 1073741824.0);
}

bool AppCenter::isLessThanOffLineMaxSize(qint64 bytes)
{
    // The limit is 50 * 1048576 bytes; a file of exactly that size no longer counts as less.
    return bytes < 52428800;
}

QString AppCenter::getOriginURL(const QString& address)
{
    return getImageURL(address, true);
}

QString AppCenter::getThumbnailURL(const QString& address)
{
    return getImageURL(address, false);
}

// An address is expected to carry the thumbnail's fields first and the original's after them. From
// "&fileId=1&picSize=2&srcFileId=3&srcPicSize=4" the thumbnail keeps "&fileId=1&picSize=2", while
// the original becomes "&fileId=3&picSize=4", its keys renamed to the plain ones. Missing or
// swapped keys leave the address unchanged, and so does a second pass, as the srcFileId key is
// gone by then.
QString AppCenter::getImageURL(const QString& address, bool isOriginURL)
{
    const QString fileIdKey = QStringLiteral("&fileId=");
    const QString srcFileIdKey = QStringLiteral("&srcFileId=");
    const qsizetype thumb = address.lastIndexOf(fileIdKey);
    const qsizetype origin = address.lastIndexOf(srcFileIdKey);
    if (address.isEmpty() || thumb < 0 || origin < 0 || origin < thumb) {
        return address;
    }
    const QString base = address.left(thumb);
    if (!isOriginURL) {
        return base + address.mid(thumb, origin - thumb);
    }
    QString full = address.mid(origin);
    full.replace(srcFileIdKey, fileIdKey);
    full.replace(QStringLiteral("&srcPicSize="), QStringLiteral("&picSize="));
    return base + full;
}

// Needs the address as it was before getOriginURL(), which renames both markers; on its result
// this falls back to getHeadImageName().
QString AppCenter::getOriginNameFromURL(const QString& address)
{
    const std::optional<QString> id =
        betweenLast(address, QStringLiteral("&srcFileId="), QStringLiteral("&srcPicSize="));
    return id ? *id + QStringLiteral(".jpg") : getHeadImageName(address);
}

QString AppCenter::getThumbnailNameFromURL(const QString& address)
{
    const std::optional<QString> id =
        betweenLast(address, QStringLiteral("&fileId="), QStringLiteral("&picSize="));
    return id ? *id + QStringLiteral(".jpg") : getHeadImageName(address);
}

QString AppCenter::getHeadImageName(const QString& address)
{
    if (!address.startsWith(QStringLiteral("http"))) {
        return fileName(address);
    }
    // The prefixes are tried in turn and the first match decides. In a group avatar address the
    // text after fileId is taken to the very end, so that field has to come last. A transfer
    // address names the file itself, so no .jpg is added there.
    if (address.startsWith(groupAvatarDownloadPrefix())) {
        const QString key = QStringLiteral("&fileId=");
        const qsizetype at = address.lastIndexOf(key);
        return at < 0 ? address : address.mid(at + key.size()) + QStringLiteral(".jpg");
    }
    if (address.startsWith(transferDownloadPrefix())) {
        return betweenLast(address, QStringLiteral("&&fileName="), QStringLiteral("&&size="))
            .value_or(address);
    }
    if (address.startsWith(publicFilePrefix())) {
        return afterLast(address, QStringLiteral("/FileTransfer/p/"));
    }
    return address;
}

QString AppCenter::groupAvatarDownloadPrefix()
{
    return prefixSetting("GroupAvatarDownloadPrefix",
                         "http://file.q:80/download?category=sys&type=mucAvatar");
}

QString AppCenter::transferDownloadPrefix()
{
    return prefixSetting("TransferDownloadPrefix", "http://transfer.q:8080/FileTransfer/down");
}

QString AppCenter::publicFilePrefix()
{
    return prefixSetting("PublicFilePrefix", "http://transfer.q:8080/FileTransfer/p/");
}

std::optional<QString> AppCenter::getFileMd5(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Large reads: an upload waits for this digest, and small ones cost a tenth of its time.
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray buffer(1024 * 1024, Qt::Uninitialized);
    qint64 read = 0;
    while ((read = file.read(buffer.data(), buffer.size())) > 0) {
        // Only the bytes just read are hashed, as the buffer starts uninitialised and the last
        // block can be short. An empty file runs no round and gets the digest of no data, not
        // nullopt.
        hash.addData(QByteArrayView(buffer.constData(), read));
    }
    // A read that failed part way has no digest; half a file's would be wrong.
    if (read < 0) {
        return std::nullopt;
    }
    return QString::fromLatin1(hash.result().toHex());
}

QString AppCenter::getMd5_32Bit(const QString& text)
{
    return md5Hex(text.toUtf8());
}

// Takes an invalid, null or nullptr variant as null and hands text to the QString overload; other
// values, such as 0 or false, are not null.
bool AppCenter::convertNull(const QVariant& value)
{
    if (!value.isValid() || value.isNull() || value.typeId() == QMetaType::Nullptr) {
        return true;
    }
    if (value.typeId() == QMetaType::QString) {
        return convertNull(value.toString());
    }
    return false;
}

bool AppCenter::convertNull(const QString& text)
{
    return text.isEmpty() || text == QLatin1String("(null)");
}

// Text of nothing but spaces or line breaks counts as empty here, unlike in convertNull();
// "(null)" does not.
bool AppCenter::isEmptyString(const QString& text)
{
    return text.trimmed().isEmpty();
}

bool AppCenter::isPureNumandCharacters(const QString& text)
{
    // Whole code points are tested, so a digit stored as a surrogate pair is judged as one
    // character. Digits of any script pass, letters do not, and an empty text gives true.
    const QList<uint> codePoints = text.toUcs4();
    return std::all_of(codePoints.cbegin(), codePoints.cend(),
                       [](uint c) { return QChar::isDigit(char32_t(c)); });
}

QString AppCenter::replaceReturnChar(const QString& text)
{
    QString result = text;
    // U+2028 is the Unicode line separator; other line ends are left alone.
    result.replace(QChar(0x2028), QLatin1Char('\n'));
    return result;
}
