#pragma once

#include <QtWidgets/QWidget>
#include <memory>

class AppGroup;
using AppGroupPtr = std::shared_ptr<AppGroup>;

// The settings tab of a group page for the group's owner or one of its admins: message alerts,
// who may add members or whether joining needs approval, history visibility, and quitting or
// dismissing the group. The chat side's page is a thin subclass.
class SetOwnerViewController : public QWidget
{
    Q_OBJECT
public:
    explicit SetOwnerViewController(QWidget* parent = nullptr);
    ~SetOwnerViewController() override;

    // Set before `setMyGroup`: filling the page reads it.
    void setIsAdmin(bool isAdmin) { m_isAdmin = isAdmin; }
    bool isAdmin() const { return m_isAdmin; }
    void setMyGroup(const AppGroupPtr& group);
    AppGroupPtr myGroup() const { return m_myGroup; }

protected:
    AppGroupPtr m_myGroup;
    bool m_isAdmin = false;
};
