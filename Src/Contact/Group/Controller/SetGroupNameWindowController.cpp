#include "Contact/Group/Controller/SetGroupNameWindowController.h"

#include "Base/Model/AppGroup.h"

#include <QtWidgets/QVBoxLayout>

SetGroupNameViewController::SetGroupNameViewController(QWidget* parent) : QWidget(parent) {}

SetGroupNameViewController::~SetGroupNameViewController() = default;

void SetGroupNameViewController::setMyGroup(const AppGroupPtr& group)
{
    m_myGroup = group;
}

void SetGroupNameViewController::setGroupName(const QString& name)
{
    m_groupName = name;
}

SetGroupNameWindowController::SetGroupNameWindowController(QWidget* parent)
    : QWidget(parent, Qt::Window), m_content(new SetGroupNameViewController(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);
}

SetGroupNameWindowController::~SetGroupNameWindowController() = default;
