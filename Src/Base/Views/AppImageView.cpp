/*
 * Shows one picture fitted into a rounded, optionally bordered shape, and loads it by address.
 * loadImage() tries the built-in pictures, then the account's cached file, then the downloader,
 * with a placeholder showing until an answer comes. A downloaded picture goes through
 * displayImage(), which cross-fades from the old one; the others are set at once. m_imageUrl and
 * m_tag name the current request, and answers for an earlier one are dropped. The copy and save
 * actions derive their file from m_imageUrl too, and saving runs on a pool thread that reports
 * back through imageSaved.
 */
#include "Base/Views/AppImageView.h"

#include "Base/Category/NSImage+JPEGAlpha.h"
#include "Base/Category/NSPasteboard+Extension.h"
#include "Base/Tools/AppBundle.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Views/ImageDownloader.h"
#include "Message/Main/View/BundleImageCache.h"
#include "Platform/DispatchQueue.h"
#include "Platform/ThreadSetup.h"
#include "Platform/Widgets/SavePanel.h"

#include <QtCore/QCache>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QSaveFile>
#include <QtCore/QThreadPool>
#include <QtCore/QVariantAnimation>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QMenu>
#include <algorithm>

namespace {

// A picture scaled to a size, shared by every view (main thread only): the rows and tiles of a
// list show a few placeholders again and again as their members change places.
QImage fittedPicture(const QImage& picture, const QSize& pixels)
{
    using Key = std::pair<qint64, std::pair<int, int>>;
    static QCache<Key, QImage> fitted(4 * 1024); // KiB
    const Key key{picture.cacheKey(), {pixels.width(), pixels.height()}};
    if (const QImage* kept = fitted.object(key))
        return *kept;
    QImage scaled = picture.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The cache owns its copy and may delete it at once if it is over the limit, so `scaled` is
    // returned instead. A 100 by 100 picture at 4 bytes a pixel costs 39; the floor of 1 keeps
    // tiny ones from being free.
    fitted.insert(key, new QImage(scaled), int(qMax<qsizetype>(1, scaled.sizeInBytes() / 1024)));
    return scaled;
}

QImage defaultAvatar()
{
    return AppBundle::imageNamed(QStringLiteral("默认头像"));
}

} // namespace

AppImageView::AppImageView(QWidget* parent) : QWidget(parent) {}

AppImageView::~AppImageView() = default;

void AppImageView::setImage(const QImage& image)
{
    // Pages set the same picture again on every refresh; only a new one is painted.
    if (image.cacheKey() == m_image.cacheKey())
        return;
    m_image = image;
    update();
}

QString AppImageView::cachePathFor(const QString& address, const QString& folder)
{
    AppCenter& centre = AppCenter::sharedInstance();
    // No account folder means no cache path; loadImage() then skips the cache and goes to the
    // downloader.
    if (centre.accountSavePath().isEmpty())
        return QString();
    const QString path = centre.fileLocalPath(address, folder);
    // A downloaded name never stands for one of the bundle's pictures.
    if (path.startsWith(QLatin1Char(':'))) {
        return centre.accountSavePath() + QLatin1Char('/') + folder + QLatin1Char('/') +
               AppCenter::imageFileName(address);
    }
    return path;
}

void AppImageView::loadImage(const QString& address, const QImage& placeHolder, qint64 tag)
{
    m_imageUrl = address;
    m_tag = tag;
    // A fade still running would go on blending an earlier picture over the one set below.
    stopFade();

    if (AppBundle::builtInImageNames().contains(address)) {
        // Decoded once: pages set their built-in picture again on every refresh.
        setImage(BundleImageCache::image(address));
        return;
    }
    const QImage placeholder = placeHolder.isNull() ? defaultAvatar() : placeHolder;
    setImage(placeholder);
    if (address.isEmpty())
        return;

    const QString cachePath = cachePathFor(address, QStringLiteral("Images"));
    if (!cachePath.isEmpty() && QFile::exists(cachePath)) {
        const QImage cached = NSImageJPEGAlpha::imageWithContentsOfFile(cachePath);
        if (!cached.isNull()) {
            setImage(cached);
            return;
        }
        // Bytes that are no picture are fetched again rather than shown as nothing for good.
        QFile::remove(cachePath);
    }

    ImageDownloader& downloader = m_downloader ? *m_downloader : ImageDownloader::shared();
    const QPointer<AppImageView> self(this);
    downloader.loadImageFromServer(
        address, cachePath, [self, address, tag, placeholder](const QImage& image) {
            // The view may be gone or reused by now. If a row asked for A and then B, A's late
            // answer fails this test and B's picture stays.
            if (!self || self->m_tag != tag || self->m_imageUrl != address)
                return;
            if (image.isNull())
                self->setImage(placeholder);
            else
                self->displayImage(image);
        });
}

void AppImageView::displayImage(const QImage& image)
{
    // Must run before m_fadingFrom is filled, as it clears that member. A fade cut short leaves
    // its new picture as the one to fade from.
    stopFade();
    m_fadingFrom = m_image;
    m_image = image;
    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(kFadeMs);
    m_fade->setEasingCurve(QEasingCurve::InOutQuad);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        m_fadingFrom = QImage();
        if (m_fade)
            m_fade->deleteLater();
        m_fade = nullptr;
        update();
    });
    m_fade->start();
    update();
}

bool AppImageView::isFading() const
{
    return m_fade != nullptr;
}

void AppImageView::stopFade()
{
    if (!m_fade)
        return;
    QVariantAnimation* fade = m_fade;
    // Cleared before stop(), so a slot run from there already sees no fade. deleteLater() is used
    // as this may be called from one of the animation's own signals.
    m_fade = nullptr;
    fade->stop();
    fade->deleteLater();
    m_fadingFrom = QImage();
    update();
}

void AppImageView::setCornerRadius(float radius, float borderWidth,
                                   std::optional<QColor> borderColor)
{
    m_cornerRadius = radius;
    m_borderWidth = borderWidth;
    if (borderColor)
        m_borderColor = *borderColor;
    update();
}

void AppImageView::setAlphaValue(double alpha)
{
    // Clamped first, so 1.5 on an opaque view counts as no change.
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha == m_alpha)
        return;
    m_alpha = alpha;
    update();
}

void AppImageView::paintEvent(QPaintEvent*)
{
    if (m_alpha <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    painter.setClipPath(shape);

    const auto drawFitted = [&](const QImage& picture, double opacity) {
        if (picture.isNull() || opacity <= 0)
            return;
        QSizeF size = picture.size();
        // A 200 by 100 picture in a 50 by 50 view becomes 50 by 25, centred; small ones are
        // enlarged.
        size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
        QRectF target(QPointF(), size);
        target.moveCenter(QRectF(rect()).center());
        painter.setOpacity(opacity * m_alpha);
        // Smooth scaling on every paint was most of a grid's scroll step: the picture shown at
        // rest is scaled once per size.
        if (&picture == &m_image) {
            // In device pixels, so high density screens stay sharp: 50 by 25 at ratio 2 is scaled
            // to 100 by 50.
            const QSize pixels = (size * devicePixelRatioF()).toSize();
            // m_fitted serves repaints of this view; fittedPicture() is asked when the picture,
            // the size or the screen's ratio changes.
            if (m_fittedKey != picture.cacheKey() || m_fitted.size() != pixels) {
                m_fitted = fittedPicture(picture, pixels);
                m_fittedKey = picture.cacheKey();
            }
            painter.drawImage(target, m_fitted, QRectF(m_fitted.rect()));
            return;
        }
        painter.drawImage(target, picture);
    };
    // At progress 0.25 the old picture is drawn at 0.75 and the new at 0.25. Without a fade the
    // old one gets 0 and is skipped.
    const double progress = m_fade ? m_fade->currentValue().toDouble() : 1.0;
    drawFitted(m_fadingFrom, 1.0 - progress);
    drawFitted(m_image, progress);

    if (m_borderWidth > 0) {
        // The last drawFitted() may have left a lower opacity set.
        painter.setOpacity(m_alpha);
        // The clip cuts off the outer half of the stroke, so a border of 2 is drawn with a pen of
        // 4.
        painter.strokePath(shape, QPen(m_borderColor, 2 * m_borderWidth));
    }
}

void AppImageView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton && m_isImageCopy) {
        if (m_menu)
            m_menu->deleteLater();
        m_menu = new QMenu(QStringLiteral("copy"), this);
        // popup() returns at once, so the menu lives on the heap and deletes itself on closing.
        m_menu->setAttribute(Qt::WA_DeleteOnClose);
        m_menu->addAction(QStringLiteral("复制"), this, &AppImageView::copyView);
        m_menu->addAction(QStringLiteral("另存为"), this, &AppImageView::saveImage);
        m_menu->popup(event->globalPosition().toPoint());
    }
    QWidget::mousePressEvent(event);
}

QMenu* AppImageView::contextMenu() const
{
    return m_menu;
}

void AppImageView::copyView()
{
    const QString name = AppCenter::getHeadImageName(AppCenter::getOriginURL(m_imageUrl));
    const QString path = cachePathFor(name, QStringLiteral("ChatImages"));
    // The clipboard belongs to the main thread.
    QClipboard* clipboard = QGuiApplication::clipboard();
    NSPasteboardExtension::setType(clipboard, 1);
    auto* data = new QMimeData;
    data->setText(path);
    clipboard->setMimeData(data);
}

void AppImageView::saveImage()
{
    const QString name = AppCenter::getHeadImageName(AppCenter::getOriginURL(m_imageUrl));
    auto* panel = new SavePanel(this);
    panel->message = QStringLiteral("保存图片");
    panel->allowedFileTypes = {QStringLiteral("jpg"), QStringLiteral("gif"), QStringLiteral("png"),
                               QStringLiteral("tiff")};
    panel->nameFieldLabel = QStringLiteral("存储为:");
    panel->nameFieldStringValue = name;
    const QPointer<AppImageView> self(this);
    panel->beginSheetModalForWindow(window(), [self, panel](int response) {
        // Runs for every outcome, so a cancelled panel is deleted too.
        panel->deleteLater();
        if (!self || response != FilePanel::ModalResponseOK || !panel->URL().isLocalFile())
            return;
        // Always JPEG, whatever type was picked; a name that already ends so is kept.
        const QString file = panel->URL().toLocalFile();
        // photo.JPG stays, while photo.png becomes photo.png.jpg.
        self->saveImageTo(file.endsWith(QStringLiteral(".jpg"), Qt::CaseInsensitive)
                              ? file
                              : file + QStringLiteral(".jpg"));
    });
    m_savePanel = panel;
}

SavePanel* AppImageView::savePanel() const
{
    return m_savePanel;
}

bool AppImageView::saveImageTo(const QString& destination)
{
    const QString name = AppCenter::getHeadImageName(AppCenter::getOriginURL(m_imageUrl));
    const QString source = cachePathFor(name, QStringLiteral("Images"));
    if (source.isEmpty() || destination.isEmpty())
        return false;
    const QPointer<AppImageView> self(this);
    // Reading and encoding run off the main thread. The worker gets the path ready made and leaves
    // `self` alone until the main queue runs the answer.
    QThreadPool::globalInstance()->start([self, source, destination] {
        ThreadSetup::enter();
        bool ok = false;
        const QImage picture = NSImageJPEGAlpha::imageWithContentsOfFile(source);
        if (!picture.isNull()) {
            // QSaveFile writes beside the target and replaces it on commit(), so a failed save
            // leaves an existing file as it was.
            QSaveFile file(destination);
            ok =
                file.open(QIODevice::WriteOnly) && picture.save(&file, "JPEG", 90) && file.commit();
        }
        DispatchQueue::main().async([self, destination, ok] {
            if (self)
                Q_EMIT self->imageSaved(destination, ok);
        });
    });
    // True says that the save was started; imageSaved brings the result.
    return true;
}
