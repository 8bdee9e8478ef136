#pragma once

#include "Base/Model/HeadPhoto.h"
#include "UserInfo/Controller/CustomAvatarWindowController.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <memory>

class AppGroup;

class GroupPhotoImg;
class HttpClient;
class QPushButton;
class QScrollArea;

// The stock avatar chooser's content, for the user's own avatar (slot 0) or a group's (slot 1):
// each opening asks the file server for the catalogue's changes since the update time it holds,
// shows the pictures as a grid, and one click makes a picture the avatar. Its button opens the
// custom avatar window for pictures from other sources. The window closes itself when it stops
// being the active window, after a successful pick, or when its owner window closes.
class StockAvatarChooser : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 356;
    static constexpr int kHeight = 320;

    StockAvatarChooser(int slot, const QString& title);
    ~StockAvatarChooser() override;

    // Opens for the own avatar (no group) or for the group.
    void loadDataWithGroup(const std::shared_ptr<AppGroup>& group);
    void getGroupPhotoListResultHandle(std::function<void(bool)> done);
    void setPhoto();
    void GroupPhotoImgClick(int tag);
    void uploadPhotoDown();

    int type() const { return m_slot; }
    int tileBase() const { return m_slot == 1 ? 250 : 150; }
    QList<HeadPhotoPtr> photoArr() const { return m_photoArr; }
    QList<GroupPhotoImg*> photoContainerArr() const { return m_tiles; }
    QWidget* documentView() const;
    QPushButton* uploadButton() const { return m_uploadButton; }
    std::shared_ptr<AppGroup> myGroup() const { return m_group; }
    CustomAvatarWindowController* avatarWindow() const { return m_avatarWindow; }

Q_SIGNALS:
    // The catalogue answer was read (or the request failed).
    void catalogueLoaded(bool ok);

protected:
    void changeEvent(QEvent* event) override;

private:
    void initData();
    void picked(const QString& address);

    int m_slot;
    std::shared_ptr<AppGroup> m_group;
    QList<HeadPhotoPtr> m_photoArr;
    QList<GroupPhotoImg*> m_tiles;
    QScrollArea* m_scroll = nullptr;
    QPushButton* m_uploadButton;
    std::unique_ptr<HttpClient> m_http;
    QPointer<CustomAvatarWindowController> m_avatarWindow;
    bool m_busy = false;
};
