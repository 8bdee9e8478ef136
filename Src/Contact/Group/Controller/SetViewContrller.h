#pragma once

#include "Base/Views/AppViewController.h"

#include <memory>

class AppGroup;
using AppGroupPtr = std::shared_ptr<AppGroup>;

// The settings tab of a group page for an ordinary member: the group's message alerts and the
// quit button. The chat side's page is a thin subclass.
class SetViewContrller : public AppViewController
{
    Q_OBJECT
public:
    explicit SetViewContrller(QWidget* parent = nullptr);
    ~SetViewContrller() override;

    void setMyGroup(const AppGroupPtr& group);
    AppGroupPtr myGroup() const { return m_myGroup; }

protected:
    AppGroupPtr m_myGroup;
};
