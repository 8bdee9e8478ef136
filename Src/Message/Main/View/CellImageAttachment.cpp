/*
 * Shows a picture inside a text document through a named image resource: imageFormat() puts the
 * attachment's own resource name into the text, and setCellImage() stores the current picture
 * under that name and has the document lay itself out again. loadCellImage() shows a placeholder,
 * then looks for the cached full-size copy, the cached thumbnail and the download, in that order,
 * or reads a local file. Disk reads here go through chatImagePath(), which accepts nothing outside
 * the account's picture folder. The tag stored by loadCellImage() decides whether a finished
 * download may still change the picture.
 */
#include "CellImageAttachment.h"

#include "Base/Category/NSImage+JPEGAlpha.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Views/ImageDownloader.h"
#include "Message/Main/View/BundleImageCache.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtGui/QPainter>
#include <QtGui/QTextDocument>
#include <QtWidgets/qdrawutil.h>
#include <atomic>

namespace {

const QString kChatImages = QStringLiteral("ChatImages");

bool isWebAddress(const QString& address)
{
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// The full-size copy serves every later load; another cell may have fetched it meanwhile.
void fetchOrigin(ImageDownloader& downloader, const QString& address, const QString& originPath)
{
    // The empty callback leaves the shown picture alone when the full-size copy arrives.
    if (!QFileInfo::exists(originPath))
        downloader.loadImageFromServer(AppCenter::getOriginURL(address), originPath,
                                       [](const QImage&) {});
}

} // namespace

CellImageAttachment::CellImageAttachment(QTextDocument* document)
    : QObject(document), m_document(document)
{
    // The counter is shared by all attachments, so two pictures in one document get different
    // names ("tessel-picture:1", "tessel-picture:2") and do not replace each other's resource.
    static std::atomic<quint64> next{0};
    m_resourceName = QStringLiteral("tessel-picture:%1").arg(++next);
}

QTextImageFormat CellImageAttachment::imageFormat() const
{
    QTextImageFormat format;
    format.setName(m_resourceName);
    format.setWidth(m_imageSize.width());
    format.setHeight(m_imageSize.height());
    format.setVerticalAlignment(QTextCharFormat::AlignBottom);
    return format;
}

QString CellImageAttachment::chatImagePath(const QString& path)
{
    const QString account = AppCenter::sharedInstance().accountSavePath();
    if (account.isEmpty() || path.isEmpty())
        return QString();
    const QString folder = QDir::cleanPath(account + QLatin1Char('/') + kChatImages);
    const QFileInfo info(path);
    // The canonical form resolves ".." and symbolic links, so a link inside the folder that leads
    // out of it is refused too. It is empty for a file that does not exist.
    const QString canonical = info.canonicalFilePath();
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || canonicalFolder.isEmpty() || !info.isFile())
        return QString();
    // The slash belongs to the prefix: without it a neighbour such as "ChatImages2/a.png" would
    // pass as well.
    return canonical.startsWith(canonicalFolder + QLatin1Char('/')) ? canonical : QString();
}

QImage CellImageAttachment::cachedPicture(const QString& path)
{
    const QString cached = chatImagePath(path);
    return cached.isEmpty() ? QImage() : NSImageJPEGAlpha::imageWithContentsOfFile(cached);
}

void CellImageAttachment::setCellImage(const QImage& image)
{
    const QSize size = m_imageSize.toSize();
    // Without a usable size there is nothing to stretch to, so the image is kept as it came.
    if (image.isNull() || size.isEmpty()) {
        m_shown = image;
    } else {
        // Drawn at twice the pixels: a size of 100 by 80 gives 200 by 160. The ratio of 2 is set
        // only after painting, since a painter on an image that already has it would scale once
        // more on top of scale(2, 2).
        QImage stretched(size * 2, QImage::Format_ARGB32_Premultiplied);
        stretched.fill(Qt::transparent);
        {
            QPainter painter(&stretched);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.scale(2, 2);
            const QPixmap source = QPixmap::fromImage(image);
            // Half the source caps the inset so that opposite borders cannot overlap: a source 6
            // wide and 40 high gives min(5, 3, 20) = 3.
            const int inset = std::min({5, source.width() / 2, source.height() / 2});
            qDrawBorderPixmap(&painter, QRect(QPoint(0, 0), size),
                              QMargins(inset, inset, inset, inset), source);
        }
        stretched.setDevicePixelRatio(2);
        m_shown = stretched;
    }
    if (m_document) {
        m_document->addResource(QTextDocument::ImageResource, QUrl(m_resourceName), m_shown);
        // Replacing a resource starts no new layout by itself. The whole text is marked because
        // the attachment does not know where its character stands.
        m_document->markContentsDirty(0, m_document->characterCount());
    }
}

void CellImageAttachment::loadCellImage(const QString& address, const QImage& placeHolder,
                                        const QSizeF& imageSize, qint64 downloadFlag)
{
    // The tag and size come before the first setCellImage(): the size is what it stretches to, and
    // the new tag makes a download started for an earlier address miss its check.
    m_imageUrl = address;
    m_tag = downloadFlag;
    m_imageSize = imageSize;
    setCellImage(placeHolder.isNull() ? BundleImageCache::image(QStringLiteral("加载中"))
                                      : placeHolder);
    if (address.isEmpty())
        return;

    if (isWebAddress(address)) {
        const QString originPath = AppCenter::sharedInstance().fileLocalPath(
            AppCenter::getOriginNameFromURL(address), kChatImages);
        const QImage picture = cachedPicture(originPath);
        if (!picture.isNull()) {
            setCellImage(picture);
            return;
        }
        loadCellImageFromServer(address, originPath, downloadFlag);
        return;
    }

    // A local picture is read only from the account's own picture folder: a path named by a
    // received message must not make us open any other file.
    const QString local = chatImagePath(address);
    const QImage picture =
        local.isEmpty() ? QImage() : NSImageJPEGAlpha::imageWithContentsOfFile(local);
    setCellImage(picture.isNull() ? BundleImageCache::image(QStringLiteral("加载失败图片"))
                                  : picture);
}

void CellImageAttachment::loadCellImageFromServer(const QString& address, const QString& originPath,
                                                  qint64 tag)
{
    // The callback below keeps a plain pointer to this downloader, so one given by setDownloader()
    // must live until its requests have finished.
    ImageDownloader& downloader = m_downloader ? *m_downloader : ImageDownloader::shared();
    const QString thumbnail = AppCenter::getThumbnailURL(address);
    const QString thumbnailPath = AppCenter::sharedInstance().fileLocalPath(
        AppCenter::getThumbnailNameFromURL(thumbnail), kChatImages);
    ImageDownloader* origin = &downloader;
    // A row built again once the thumbnail is in shows it from the cache; only the full size,
    // when it is not in yet, is asked for (a download under way is shared).
    const QImage cachedThumbnail = cachedPicture(thumbnailPath);
    if (!cachedThumbnail.isNull()) {
        setCellImage(cachedThumbnail);
        fetchOrigin(downloader, address, originPath);
        return;
    }
    const QPointer<CellImageAttachment> self(this);
    downloader.loadImageFromServer(
        thumbnail, thumbnailPath, [self, tag, address, originPath, origin](const QImage& image) {
            // The attachment may be gone or carry another tag by now; either way the picture stays
            // as it is, and the full-size fetch below still runs because it uses only captured
            // values.
            if (self && self->m_tag == tag) {
                if (image.isNull()) {
                    self->setCellImage(BundleImageCache::image(QStringLiteral("加载失败图片")));
                } else {
                    self->setCellImage(image);
                    // Reached for a downloaded thumbnail, not for a cached picture or a failed
                    // load.
                    if (self->m_block)
                        self->m_block(true);
                }
            }
            // Whatever the thumbnail gave.
            fetchOrigin(*origin, address, originPath);
        });
}
