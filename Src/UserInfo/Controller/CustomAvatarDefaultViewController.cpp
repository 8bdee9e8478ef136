/*
 * Lets the user pick an avatar from a grid of pictures, the camera or a file, and uploads it.
 * loadDataWithType sets up the source. A click on a tile, or choosePicture for the other two
 * sources, stores the path in m_selectedImagePath and enables the confirm button. Confirming
 * encodes the picture and uploads it, and the address that comes back is set on the group or on
 * the user's own profile. The replies arrive through callbacks that hold the pane by a guarded
 * pointer, since it may be gone by then. m_uploading blocks a second upload until the first has
 * succeeded or failed.
 */
#include "UserInfo/Controller/CustomAvatarDefaultViewController.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppBundle.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Views/WindowHelpers.h"
#include "Base/Views/WindowPlacement.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Paths.h"
#include "Platform/UserDefaults.h"
#include "UserInfo/Model/AvatarUpload.h"
#include "UserInfo/Model/CityTable.h"
#include "UserInfo/Model/GroupAvatarChange.h"
#include "UserInfo/Model/PersonInfoViewModel.h"
#include "UserInfo/Model/ProfileStrings.h"
#include "UserInfo/View/AvatarCropView.h"
#include "UserInfo/View/GroupPhotoImg.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtGui/QImageReader>
#include <QtMultimedia/QCamera>
#include <QtMultimedia/QMediaCaptureSession>
#include <QtMultimedia/QMediaDevices>
#include <QtMultimedia/QVideoFrame>
#include <QtMultimedia/QVideoSink>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

namespace {

constexpr int kPaneWidth = 360;
constexpr int kPaneHeight = 360;
// Centred across the pane: 50 + 260 + 50 = 360. The crop view, the camera preview and the panel
// for a missing camera share this area, so which one is seen depends on what is shown and raised.
const QRect kPictureArea(50, 20, 260, 260);
const QString kUpdateFailed = QStringLiteral("头像更新失败");

QPushButton* paneButton(const QString& title, const QString& name, const QRect& frame,
                        QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(name);
    button->setGeometry(frame);
    return button;
}

// Without a save path the result is empty rather than a folder at the root of the disk;
// takeSnapshot and uploaded test for that before they write.
QString accountFolder(const QString& sub)
{
    const QString root = AppCenter::sharedInstance().accountSavePath();
    return root.isEmpty() ? QString() : root + QLatin1Char('/') + sub;
}

} // namespace

// Members are initialised in the order of their declaration, so m_cameraBackView has to be
// declared before the two labels and the button that take it as parent.
CustomAvatarDefaultViewController::CustomAvatarDefaultViewController(QWidget* parent)
    : QWidget(parent), m_crop(new AvatarCropView(this)), m_cameraBackView(new QWidget(this)),
      m_cameraShowImage(new QLabel(m_cameraBackView)),
      m_cameraShowText(new QLabel(QStringLiteral("摄像头已关闭"), m_cameraBackView)),
      m_otherSource(new QPushButton(QStringLiteral("从文件选择图片"), m_cameraBackView)),
      m_cameraButton(paneButton(QStringLiteral("拍照"), QStringLiteral("cameraButton"),
                                QRect(20, kPaneHeight - 45, 70, 28), this)),
      m_cancelButton(paneButton(QStringLiteral("取消"), QStringLiteral("cancelButton"),
                                QRect(kPaneWidth - 170, kPaneHeight - 45, 70, 28), this)),
      m_confirmButton(paneButton(QStringLiteral("确定"), QStringLiteral("confirmButton"),
                                 QRect(kPaneWidth - 90, kPaneHeight - 45, 70, 28), this))
{
    setObjectName(QStringLiteral("CustomAvatarDefaultID"));
    resize(kPaneWidth, kPaneHeight);
    CityTable::registerResources();
    m_crop->setGeometry(kPictureArea);
    m_crop->hide();
    m_cameraBackView->setObjectName(QStringLiteral("cameraBackView"));
    m_cameraBackView->setGeometry(kPictureArea);
    m_cameraBackView->setAutoFillBackground(true);
    QPalette black = m_cameraBackView->palette();
    black.setColor(QPalette::Window, Qt::black);
    m_cameraBackView->setPalette(black);
    m_cameraShowImage->setGeometry(m_cameraBackView->rect());
    m_cameraShowImage->setAlignment(Qt::AlignCenter);
    m_cameraShowImage->setPixmap(
        QPixmap::fromImage(AppBundle::imageNamed(QStringLiteral("关闭摄像头"))));
    m_cameraShowText->setObjectName(QStringLiteral("cameraShowText"));
    m_cameraShowText->setAlignment(Qt::AlignCenter);
    m_cameraShowText->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    // The text runs from 260 - 55 - 30 - 10 = 165 to 195, just above the button, which starts at
    // 210.
    m_cameraShowText->setGeometry(0, kPictureArea.height() - 55 - 30 - 10, kPictureArea.width(),
                                  30);
    m_otherSource->setObjectName(QStringLiteral("otherSourceButton"));
    m_otherSource->setGeometry((kPictureArea.width() - 130) / 2, kPictureArea.height() - 50, 130,
                               28);
    connect(m_otherSource, &QPushButton::clicked, this,
            &CustomAvatarDefaultViewController::otherSourceRequested);
    m_cameraBackView->hide();
    m_cameraButton->hide();
    connect(m_cameraButton, &QPushButton::clicked, this, [this] { cameraButtonDown(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelButtonDown(); });
    connect(m_confirmButton, &QPushButton::clicked, this, [this] { confirmButtonDown(); });
    // Nothing is chosen yet; a click on a tile or a picture that loads turns it on.
    m_confirmButton->setEnabled(false);
}

CustomAvatarDefaultViewController::~CustomAvatarDefaultViewController()
{
    // The camera objects are children of the pane as well, but are taken down here in a fixed
    // order while the pane is still whole.
    stopCamera();
}

// A folder stored in the user defaults replaces the built-in resource folder. Whether it exists is
// tested only in allFilesAtPath.
QString CustomAvatarDefaultViewController::defaultPicturesFolder()
{
    const QString chosen =
        UserDefaults::standard().value(QStringLiteral("UserPicturesFolder")).toString();
    return chosen.isEmpty() ? QStringLiteral(":/UserPictures") : chosen;
}

// Walks the folder in depth, subfolders first and by name: with b.png and a/1.png the list is
// a/1.png, b.png. This order decides the place and the tag of each tile. A missing folder gives an
// empty list and a warning.
QStringList CustomAvatarDefaultViewController::allFilesAtPath(const QString& folder)
{
    QStringList files;
    const QDir dir(folder);
    if (!dir.exists()) {
        TLOG_WARN(QStringLiteral("avatar folder cannot be read: %1").arg(folder));
        return files;
    }
    // The links below are tested against the resolved path with a slash added, so that a folder
    // pics2 does not pass for part of pics. The recursion takes each subfolder as its own root, so
    // a link back to a parent is skipped too and cannot make the walk circle. A broken link
    // resolves to nothing and is left out.
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::DirsFirst);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName().startsWith(QLatin1Char('.')))
            continue;
        // A link that leaves the folder is not followed.
        if (entry.isSymLink() && !root.isEmpty() &&
            !entry.canonicalFilePath().startsWith(root + QLatin1Char('/')))
            continue;
        if (entry.isDir())
            files += allFilesAtPath(entry.filePath());
        else if (entry.isFile())
            files.append(entry.filePath());
    }
    return files;
}

// Type 1 shows the default pictures, 2 the avatars saved for the account, 3 the camera, 4 a file
// dialog. An uploadType of 2 means a group's avatar; other values mean the user's own.
void CustomAvatarDefaultViewController::loadDataWithType(int type, int uploadType)
{
    m_type = type;
    m_uploadType = uploadType;
    m_photoArr.clear();
    if (type == 1 || type == 2) {
        const QString folder =
            type == 1 ? defaultPicturesFolder() : accountFolder(QStringLiteral("Avatar"));
        for (const QString& path : allFilesAtPath(folder)) {
            auto photo = std::make_shared<HeadPhoto>();
            photo->urlStr = path;
            photo->fileKey = path;
            m_photoArr.append(photo);
        }
        createPhotoSubviews();
    } else if (type == 3) {
        setupCaptureSession();
    } else if (type == 4) {
        selectLocalPhoto();
    }
    // Must follow the set-up of the source, as it overrides button states set there. The file
    // dialog only opens above and returns at once, so a later choice can still enable the confirm
    // button.
    createButtonType();
}

void CustomAvatarDefaultViewController::createPhotoSubviews()
{
    // The tiles live inside the scroll area, so the list is emptied before the delete leaves its
    // pointers dangling.
    m_tiles.clear();
    delete m_scroll;
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("photoScroll"));
    m_scroll->setGeometry(0, 20, width(), height() - 55);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* document = new SelectPhoneView;
    document->setBackgroundColor(QColor(230, 230, 230));
    for (int i = 0; i < m_photoArr.size(); ++i) {
        auto* container = new QWidget(document);
        // Four tiles to a row, 50 apart: tile 5 is in column 1 of row 1, at (55, 50).
        container->setGeometry(5 + 50 * (i % 4), 50 * (i / 4), 45, 45);
        container->setStyleSheet(
            QStringLiteral("background: rgb(222, 222, 222); border-radius: 5px;"));
        auto* tile = new GroupPhotoImg(container);
        tile->setGeometry(container->rect());
        // GroupPhotoImgClick takes the 150 off again to find the picture, so the two must agree.
        tile->setImgTag(150 + i);
        // Each picture is read at the tile's size, not decoded whole.
        QImageReader reader(m_photoArr.at(i)->urlStr);
        // A picture of 1800 by 1200 is read as 90 by 60, twice the 45-wide tile. If the format
        // does not tell its size beforehand, the picture is read at full size.
        const QSize full = reader.size();
        if (full.isValid())
            reader.setScaledSize(full.scaled(90, 90, Qt::KeepAspectRatio));
        tile->setImage(reader.read());
        connect(tile, &GroupPhotoImg::GroupPhotoImgClick, this,
                [this](int tag) { GroupPhotoImgClick(tag); });
        m_tiles.append(tile);
    }
    // Rounded up: 9 pictures make (9 + 3) / 4 = 3 rows and a height of 50 * 2 + 45 = 145. With no
    // pictures the formula would give -5, so the height of one row is used.
    const int rows = int((m_photoArr.size() + 3) / 4);
    document->resize(width(), m_photoArr.isEmpty() ? 45 : 50 * (rows - 1) + 45);
    m_scroll->setWidget(document);
    m_scroll->show();
}

void CustomAvatarDefaultViewController::createButtonType()
{
    const bool grid = m_type == 1 || m_type == 2;
    m_cameraButton->setVisible(m_type == 3);
    // Loading the camera source only prepares it. The button stays off until selectCamera builds
    // the session again and starts the camera.
    if (m_type == 3)
        m_cameraButton->setEnabled(false);
    // The crop view keeps its picture while the grid is shown and comes back with it on the other
    // sources. Confirming still needs a new choice, as the button is turned off below.
    m_crop->setVisible(!grid && m_crop->hasImage());
    if (m_scroll)
        m_scroll->setVisible(grid);
    m_confirmButton->setEnabled(false);
    m_cancelButton->setEnabled(true);
}

void CustomAvatarDefaultViewController::GroupPhotoImgClick(int tag)
{
    // Tag 152 is picture 2. A tag outside the current list is ignored.
    const int index = tag - 150;
    if (index < 0 || index >= m_photoArr.size())
        return;
    m_selectedImagePath = m_photoArr.at(index)->urlStr;
    // All tiles are set again, the clicked one with 1.5 and the others with 0, so an earlier mark
    // does not stay.
    for (GroupPhotoImg* tile : std::as_const(m_tiles))
        tile->setCornerRadius(5, tile->imgTag() == tag ? 1.5f : 0.f, QColor(53, 83, 199));
    m_confirmButton->setEnabled(true);
}

// Builds the camera, session, sink and preview anew on each call, after taking down the old ones.
// It does not start the camera; selectCamera does that.
void CustomAvatarDefaultViewController::setupCaptureSession()
{
    stopCamera();
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    if (cameras.isEmpty()) {
        // No camera here: say so over the picture area and offer the file instead.
        TLOG_INFO(QStringLiteral("no camera: the camera source is closed"));
        m_cameraButton->setEnabled(false);
        m_crop->hide();
        m_cameraBackView->show();
        m_cameraBackView->raise();
        return;
    }
    m_cameraBackView->hide();
    m_camera = new QCamera(QMediaDevices::defaultVideoInput(), this);
    m_session = new QMediaCaptureSession(this);
    m_session->setCamera(m_camera);
    m_sink = new QVideoSink(this);
    m_session->setVideoSink(m_sink);
    m_preview = new QLabel(this);
    m_preview->setGeometry(kPictureArea);
    m_preview->setAlignment(Qt::AlignCenter);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        // exchange reads the request and clears it in one step, so one press of the button takes
        // one frame and the next frames go to the preview again.
        if (m_takePhoto.exchange(false)) {
            takeSnapshot(frame);
            return;
        }
        // The frame is scaled to cover the square and the label shows its middle: 640 by 480
        // becomes about 347 by 260, with the sides cut off. A hidden preview skips the work.
        if (m_preview && m_preview->isVisible())
            m_preview->setPixmap(QPixmap::fromImage(frame.toImage().scaled(
                kPictureArea.size(), Qt::KeepAspectRatioByExpanding, Qt::FastTransformation)));
    });
    connect(m_camera, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString& text) {
        TLOG_WARN(QStringLiteral("camera failed: %1").arg(text));
        stopCamera();
        m_cameraBackView->show();
        m_cameraBackView->raise();
        m_cameraButton->setEnabled(false);
    });
    m_preview->show();
    m_cameraButton->setEnabled(true);
}

// Can be called at any time and more than once, since the pointers are null afterwards. The
// session goes before the sink and the camera it is connected to. Other methods test these
// pointers for null to see whether a camera is set up.
void CustomAvatarDefaultViewController::stopCamera()
{
    if (m_camera)
        m_camera->stop();
    delete m_preview;
    m_preview = nullptr;
    delete m_session;
    m_session = nullptr;
    delete m_sink;
    m_sink = nullptr;
    delete m_camera;
    m_camera = nullptr;
}

void CustomAvatarDefaultViewController::selectCamera()
{
    // Drops a request left over from before, which would otherwise take the first new frame as the
    // photo.
    m_takePhoto = false;
    setupCaptureSession();
    // Null when the machine has no camera; the panel that says so is already up then.
    if (m_camera)
        m_camera->start();
}

// Takes no picture itself: the next frame to arrive sees the flag and goes to takeSnapshot.
void CustomAvatarDefaultViewController::cameraButtonDown()
{
    m_takePhoto = true;
    m_cameraButton->setEnabled(false);
}

void CustomAvatarDefaultViewController::takeSnapshot(const QVideoFrame& frame)
{
    const QImage image = frame.toImage();
    if (image.isNull())
        return;
    const QString folder = accountFolder(QStringLiteral("SmallAvatar"));
    if (folder.isEmpty() || !Paths::makePrivateFolder(folder))
        return;
    // The name is exact to the second, so a second photo within the same second replaces the
    // first.
    const QString path = folder + QLatin1Char('/') +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")) +
                         QStringLiteral(".jpg");
    QSaveFile file(path);
    // The file gets its final name only on commit, so a failure at one of these steps leaves no
    // half-written photo there. keepPrivate comes before the picture's bytes are written.
    if (!file.open(QIODevice::WriteOnly) || !Paths::keepPrivate(file) ||
        !image.save(&file, "JPEG", 100) || !file.commit())
        return;
    if (m_preview)
        m_preview->hide();
    // The photo is read back from disk like a chosen file, so it must be committed by now.
    // Confirming later also uses the size of that file.
    choosePicture(path);
    m_cameraButton->setEnabled(true);
}

void CustomAvatarDefaultViewController::selectLocalPhoto()
{
    m_cameraBackView->hide();
    if (m_dialog)
        m_dialog->deleteLater();
    m_dialog = new QFileDialog(window(), QStringLiteral("选择图片"));
    m_dialog->setObjectName(QStringLiteral("avatarFileDialog"));
    m_dialog->setOption(QFileDialog::DontUseNativeDialog);
    m_dialog->setFileMode(QFileDialog::ExistingFile);
    m_dialog->setNameFilter(QStringLiteral("图片 (*.jpg *.gif *.png *.tiff *.bmp *.jpeg)"));
    m_dialog->setWindowModality(Qt::WindowModal);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_dialog, &QFileDialog::fileSelected, this,
            [this](const QString& path) { choosePicture(path); });
    // Returns at once; the choice comes in later through fileSelected, and a cancelled dialog
    // leaves the current picture as it is.
    m_dialog->open();
    // Over the chooser, as the other windows it opens are.
    WindowPlacement::centerOver(m_dialog, this);
}

// Camera photos and chosen files both come through here. The state changes only once the picture
// has loaded: on failure the earlier path, crop and button state remain.
bool CustomAvatarDefaultViewController::choosePicture(const QString& path)
{
    QString why;
    const QImage picture = AvatarUpload::loadPicture(path, &why);
    if (picture.isNull()) {
        TLOG_WARN(QStringLiteral("avatar picture not taken: %1").arg(why));
        return false;
    }
    m_selectedImagePath = path;
    m_crop->setImage(picture);
    m_crop->show();
    m_crop->raise();
    m_confirmButton->setEnabled(true);
    return true;
}

void CustomAvatarDefaultViewController::cancelButtonDown()
{
    Q_EMIT closeRequested();
}

void CustomAvatarDefaultViewController::confirmButtonDown()
{
    if (ProfileStrings::convertNull(m_selectedImagePath) || m_uploading)
        return;
    QImage picture;
    QRect crop;
    // The crop view may still hold a picture from the camera or a file while the grid is in use,
    // so it counts only for types 3 and 4. A tile's picture is loaded from its path and gets the
    // default crop.
    if (m_crop->hasImage() && (m_type == 3 || m_type == 4)) {
        picture = m_crop->image();
        crop = m_crop->cropRect();
    } else {
        picture = AvatarUpload::loadPicture(m_selectedImagePath);
        crop = AvatarUpload::defaultCrop(picture.size());
    }
    if (picture.isNull())
        return;
    // The quality depends on the size of the chosen file on disk, not on the size of the crop.
    const QByteArray data = AvatarUpload::encode(
        picture, crop, AvatarUpload::qualityFor(QFileInfo(m_selectedImagePath).size()));
    if (data.isEmpty())
        return;
    // Whole seconds since the epoch, rounded: 12600 ms gives 13.jpg. uploaded uses the same name
    // for the local copy.
    const QString fileName =
        QString::asprintf("%.0f.jpg", double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    // Set before the upload starts, so that the callback, whenever it runs, finds the flag to
    // clear.
    m_uploading = true;
    m_confirmButton->setEnabled(false);
    QPointer<CustomAvatarDefaultViewController> self(this);
    // The bytes and the name are captured by value because they are needed after this method has
    // returned. If the pane is gone when the address arrives, the avatar is not changed.
    AvatarUpload::upload(data, fileName, [self, data, fileName](std::optional<QString> url) {
        if (!self)
            return;
        if (!url) {
            self->failed(kUpdateFailed);
            return;
        }
        self->uploaded(data, fileName, *url);
    });
}

void CustomAvatarDefaultViewController::uploaded(const QByteArray& data, const QString& fileName,
                                                 const QString& address)
{
    QPointer<CustomAvatarDefaultViewController> self(this);
    if (m_uploadType == 2) {
        GroupAvatarChange::send(m_group, address, [self, address](bool ok) {
            if (!self)
                return;
            if (!ok) {
                self->failed(QStringLiteral("网络不给力,请稍后重试"));
                return;
            }
            // Cleared before the signal, since a receiver may close the pane.
            self->m_uploading = false;
            Q_EMIT self->avatarChanged(address);
        });
        return;
    }
    // Once this request has succeeded, the local copy and the notifications follow even if the
    // pane has been closed; only the pane's own state and signal need it alive.
    PersonInfoViewModel::sendModifyMyInfoRequestWithKey(
        QStringLiteral("avatar"), address, [self, data, fileName, address](bool ok) {
            if (!ok) {
                if (self)
                    self->failed(kUpdateFailed);
                return;
            }
            // Only an avatar that was really set is listed under 最近使用.
            const QString folder = accountFolder(QStringLiteral("Avatar"));
            if (!folder.isEmpty() && Paths::makePrivateFolder(folder)) {
                // Saving the copy is a side matter: if it fails, the avatar is still reported as
                // changed. After a short write commit is not called, and QSaveFile discards what
                // it wrote.
                QSaveFile file(folder + QLatin1Char('/') + fileName);
                if (file.open(QIODevice::WriteOnly) && Paths::keepPrivate(file) &&
                    file.write(data) == data.size())
                    file.commit();
            }
            NotificationCenter::defaultCenter().post(QStringLiteral("tableRefresh"));
            NotificationCenter::defaultCenter().post(
                QStringLiteral("Notification_ChangeUserHeadPhoto"));
            // Tested after the posts, as an observer may have closed the pane.
            if (self) {
                self->m_uploading = false;
                Q_EMIT self->avatarChanged(address);
            }
        });
}

// Puts the pane back to where it was before confirming, with the picture still chosen, so the user
// can try again.
void CustomAvatarDefaultViewController::failed(const QString& text)
{
    m_uploading = false;
    m_confirmButton->setEnabled(true);
    WindowHelpers::showAlertViewAndMessageText(text, window());
}

// Stops the camera when the pane is hidden but keeps its objects; selectCamera builds them anew
// and starts it again.
void CustomAvatarDefaultViewController::hideEvent(QHideEvent* event)
{
    if (m_camera)
        m_camera->stop();
    QWidget::hideEvent(event);
}
