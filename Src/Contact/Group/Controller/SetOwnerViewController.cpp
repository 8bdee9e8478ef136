#include "Contact/Group/Controller/SetOwnerViewController.h"

#include "Base/Model/AppGroup.h"

SetOwnerViewController::SetOwnerViewController(QWidget* parent) : QWidget(parent) {}

SetOwnerViewController::~SetOwnerViewController() = default;

void SetOwnerViewController::setMyGroup(const AppGroupPtr& group)
{
    m_myGroup = group;
}
