#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSizeF>
#include <QtGui/QImage>
#include <QtGui/QTextImageFormat>
#include <functional>

class ImageDownloader;
class QTextDocument;

// A picture inside a message text. It shows a placeholder at once and the picture when it is
// available: the cached full-size copy in the account's "ChatImages" folder, a picture file inside
// that folder, or, for an http or https address, the thumbnail downloaded on the image queue
// (the full-size copy is fetched into the cache after it; a thumbnail already cached is shown
// from there). A download is applied only while the attachment still carries the tag it was
// started for.
class CellImageAttachment : public QObject
{
    Q_OBJECT
public:
    // `document` shows the picture and owns the attachment.
    explicit CellImageAttachment(QTextDocument* document);

    // The image character to insert; its picture follows setCellImage().
    QTextImageFormat imageFormat() const;
    QString resourceName() const { return m_resourceName; }

    void loadCellImage(const QString& address, const QImage& placeHolder, const QSizeF& imageSize,
                       qint64 downloadFlag);
    // Shows `image` stretched to `imageSize` by nine parts with 5-pixel insets.
    void setCellImage(const QImage& image);
    QImage shownImage() const { return m_shown; }

    QString imageUrl() const { return m_imageUrl; }
    void setImageUrl(const QString& address) { m_imageUrl = address; }
    std::function<void(bool)> block() const { return m_block; }
    void setBlock(std::function<void(bool)> block) { m_block = std::move(block); }
    QSizeF imageSize() const { return m_imageSize; }
    void setImageSize(const QSizeF& size) { m_imageSize = size; }
    qint64 tag() const { return m_tag; }
    void setTag(qint64 tag) { m_tag = tag; }

    // Downloads go through this one instead of the application's (not owned).
    void setDownloader(ImageDownloader* downloader) { m_downloader = downloader; }

    // The local file a picture may be read from: a file inside the account's "ChatImages"
    // folder; empty for any other path.
    static QString chatImagePath(const QString& path);

private:
    void loadCellImageFromServer(const QString& address, const QString& originPath, qint64 tag);
    // The picture of a file in the account's picture folder; null when none or not decoded.
    static QImage cachedPicture(const QString& path);

    QPointer<QTextDocument> m_document;
    QString m_resourceName;
    QString m_imageUrl;
    std::function<void(bool)> m_block;
    QSizeF m_imageSize;
    qint64 m_tag = 0;
    QImage m_shown;
    ImageDownloader* m_downloader = nullptr;
};
