#pragma once

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>
#include <optional>

class QMenu;
class QVariantAnimation;
class ImageDownloader;
class SavePanel;

// The image view of avatars, group and chat pictures: built-in pictures by name, pictures from
// the account's image cache, or downloads that fade in. A download is shown only while the view
// still stands for the same request.
class AppImageView : public QWidget
{
    Q_OBJECT
public:
    explicit AppImageView(QWidget* parent = nullptr);
    ~AppImageView() override;

    static constexpr int kFadeMs = 250;

    QImage image() const { return m_image; }
    void setImage(const QImage& image);

    // `tag` is the row or index the view stands for; a download finished for another tag, or
    // for another address, is dropped.
    void loadImage(const QString& address, const QImage& placeHolder, qint64 tag);
    // Shows the picture with a fade.
    void displayImage(const QImage& image);
    bool isFading() const;

    // The picture's place in the image cache; empty while no account folder is chosen.
    static QString cachePathFor(const QString& address, const QString& folder);

    void setCornerRadius(float radius, float borderWidth, std::optional<QColor> borderColor = {});
    // The opacity the picture is drawn with (the view's alpha value); 1 by default.
    double alphaValue() const { return m_alpha; }
    void setAlphaValue(double alpha);

    // Puts the local path of the full-size picture on the clipboard, tagged as kind 1.
    void copyView();
    // Asks where to save the picture, then writes it there as JPEG.
    void saveImage();
    // The panel saveImage opened, while it is open.
    SavePanel* savePanel() const;
    // Writes the cached full-size picture to `destination` as JPEG (quality 90), on a background
    // thread; false when nothing could be started.
    bool saveImageTo(const QString& destination);
    // The menu of the last right click, while it is open.
    QMenu* contextMenu() const;

    QString ImageUrl() const { return m_imageUrl; }
    void setImageUrl(const QString& address) { m_imageUrl = address; }
    bool isImageCopy() const { return m_isImageCopy; }
    void setIsImageCopy(bool on) { m_isImageCopy = on; }
    int imageTag() const { return m_imageTag; }
    void setImageTag(int tag) { m_imageTag = tag; }
    QString strTag() const { return m_strTag; }
    void setStrTag(const QString& tag) { m_strTag = tag; }
    qint64 tag() const { return m_tag; }
    void setTag(qint64 tag) { m_tag = tag; }

    // Downloads go through this one instead of the application's (not owned).
    void setDownloader(ImageDownloader* downloader) { m_downloader = downloader; }

Q_SIGNALS:
    // A save started by saveImageTo ended; `ok` false when nothing was written.
    void imageSaved(const QString& destination, bool ok);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void stopFade();

    QImage m_image;
    QImage m_fitted; // m_image scaled to the size it is drawn at
    qint64 m_fittedKey = 0;
    QImage m_fadingFrom;
    QVariantAnimation* m_fade = nullptr;
    QString m_imageUrl;
    bool m_isImageCopy = false;
    int m_imageTag = 0;
    QString m_strTag;
    qint64 m_tag = 0;
    double m_alpha = 1;
    float m_cornerRadius = 0;
    float m_borderWidth = 0;
    QColor m_borderColor = Qt::black;
    ImageDownloader* m_downloader = nullptr;
    QPointer<QMenu> m_menu;
    QPointer<SavePanel> m_savePanel;
};
