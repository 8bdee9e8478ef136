#include "Contact/Group/Controller/SetViewContrller.h"

#include "Base/Model/AppGroup.h"

SetViewContrller::SetViewContrller(QWidget* parent) : AppViewController(parent) {}

SetViewContrller::~SetViewContrller() = default;

void SetViewContrller::setMyGroup(const AppGroupPtr& group)
{
    m_myGroup = group;
}
