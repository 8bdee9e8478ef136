#pragma once

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>
#include <memory>

class AppGroup;
class CustomAvatarDefaultViewController;
class QListWidget;
class QStackedWidget;

// The window for avatars from other sources than the stock pictures: a source list on the left
// and one pane per source. Kind 1 (the user's own avatar) offers 默认, 最近使用, 摄像头 and 其他;
// kind 2 (a group's) offers 默认 and 其他.
class CustomAvatarWindowController : public QWidget
{
    Q_OBJECT
public:
    CustomAvatarWindowController(unsigned avatarType, const std::shared_ptr<AppGroup>& group);

    void tableViewSelectionDidChange(int row);

    unsigned avatarType() const { return m_avatarType; }
    std::shared_ptr<AppGroup> currentGroup() const { return m_group; }
    QStringList dataItems() const { return m_dataItems; }
    QListWidget* changeTable() const { return m_table; }
    QStackedWidget* avatarTabView() const { return m_tabs; }
    CustomAvatarDefaultViewController* defaultWindow() const { return m_defaultWindow; }
    CustomAvatarDefaultViewController* recentWindow() const { return m_recentWindow; }
    CustomAvatarDefaultViewController* cameraWindow() const { return m_cameraWindow; }
    CustomAvatarDefaultViewController* localView() const { return m_localView; }

private:
    CustomAvatarDefaultViewController* addPane(int source);

    unsigned m_avatarType;
    std::shared_ptr<AppGroup> m_group;
    QStringList m_dataItems;
    QListWidget* m_table;
    QStackedWidget* m_tabs;
    CustomAvatarDefaultViewController* m_defaultWindow = nullptr;
    CustomAvatarDefaultViewController* m_recentWindow = nullptr;
    CustomAvatarDefaultViewController* m_cameraWindow = nullptr;
    CustomAvatarDefaultViewController* m_localView = nullptr;
};
