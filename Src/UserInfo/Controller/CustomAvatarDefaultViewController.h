#pragma once

#include "Base/Model/HeadPhoto.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QWidget>
#include <atomic>
#include <memory>

class AppGroup;
class AvatarCropView;
class GroupPhotoImg;
class QCamera;

class QLabel;
class QMediaCaptureSession;
class QPushButton;
class QScrollArea;
class QVideoFrame;
class QVideoSink;

// One source of the custom avatar window: the default pictures (1), the recently used avatars
// (2), the camera (3) or a picture file (4). The user picks or takes a picture, crops it, and
// confirms; the pane encodes and uploads it and makes the returned address the avatar of the
// signed-in user (upload kind 1) or of the group (2).
class CustomAvatarDefaultViewController : public QWidget
{
    Q_OBJECT
public:
    explicit CustomAvatarDefaultViewController(QWidget* parent = nullptr);
    ~CustomAvatarDefaultViewController() override;

    void loadDataWithType(int type, int uploadType);
    void selectCamera();
    void selectLocalPhoto();
    void GroupPhotoImgClick(int tag);
    void cameraButtonDown();
    void cancelButtonDown();
    void confirmButtonDown();
    // Records the picture at `path` as the choice and shows it for cropping.
    bool choosePicture(const QString& path);

    // Every file below `folder`, depth first, hidden names and links out of it left out.
    static QStringList allFilesAtPath(const QString& folder);
    // The default pictures' folder: the setting "UserPicturesFolder", else the bundle's.
    static QString defaultPicturesFolder();

    int type() const { return m_type; }
    int uploadType() const { return m_uploadType; }
    void setMyGroup(const std::shared_ptr<AppGroup>& group) { m_group = group; }
    std::shared_ptr<AppGroup> myGroup() const { return m_group; }
    QString selectedImagePath() const { return m_selectedImagePath; }
    QList<HeadPhotoPtr> photoArr() const { return m_photoArr; }
    QPushButton* cameraButton() const { return m_cameraButton; }
    QPushButton* confirmButton() const { return m_confirmButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    AvatarCropView* cropView() const { return m_crop; }
    QWidget* cameraBackView() const { return m_cameraBackView; }
    QLabel* cameraShowText() const { return m_cameraShowText; }
    QFileDialog* fileDialog() const { return m_dialog; }
    bool cameraAvailable() const { return m_camera != nullptr; }
    bool isUploading() const { return m_uploading; }

Q_SIGNALS:
    // The avatar is set; the window closes.
    void avatarChanged(const QString& address);
    void closeRequested();
    // Offered when the camera cannot be used: show the file source instead.
    void otherSourceRequested();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void createPhotoSubviews();
    void createButtonType();
    void setupCaptureSession();
    void stopCamera();
    void takeSnapshot(const QVideoFrame& frame);
    void uploaded(const QByteArray& data, const QString& fileName, const QString& address);
    void failed(const QString& text);

    int m_type = 0;
    int m_uploadType = 1;
    std::shared_ptr<AppGroup> m_group;
    QList<HeadPhotoPtr> m_photoArr;
    QList<GroupPhotoImg*> m_tiles;
    QString m_selectedImagePath;
    QScrollArea* m_scroll = nullptr;
    AvatarCropView* m_crop;
    QWidget* m_cameraBackView;
    QLabel* m_cameraShowImage;
    QLabel* m_cameraShowText;
    QPushButton* m_otherSource;
    QPushButton* m_cameraButton;
    QPushButton* m_cancelButton;
    QPushButton* m_confirmButton;
    QPointer<QFileDialog> m_dialog;
    QCamera* m_camera = nullptr;
    QMediaCaptureSession* m_session = nullptr;
    QVideoSink* m_sink = nullptr;
    QLabel* m_preview = nullptr;
    std::atomic_bool m_takePhoto{false};
    bool m_uploading = false;
};
