#pragma once

#include <QtWidgets/QWidget>
#include <memory>

class AppGroup;
using AppGroupPtr = std::shared_ptr<AppGroup>;

// The content of the rename window: the new name of a custom or discussion group, checked and
// sent to the server.
class SetGroupNameViewController : public QWidget
{
    Q_OBJECT
public:
    explicit SetGroupNameViewController(QWidget* parent = nullptr);
    ~SetGroupNameViewController() override;

    void setMyGroup(const AppGroupPtr& group);
    void setGroupName(const QString& name);
    AppGroupPtr myGroup() const { return m_myGroup; }
    QString groupName() const { return m_groupName; }

private:
    AppGroupPtr m_myGroup;
    QString m_groupName;
};

// The rename window; the group page makes it once and hands its content the group.
class SetGroupNameWindowController : public QWidget
{
    Q_OBJECT
public:
    explicit SetGroupNameWindowController(QWidget* parent = nullptr);
    ~SetGroupNameWindowController() override;

    SetGroupNameViewController* contentViewController() const { return m_content; }

private:
    SetGroupNameViewController* m_content = nullptr;
};
