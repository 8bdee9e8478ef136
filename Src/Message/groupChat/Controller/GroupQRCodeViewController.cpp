#include "Message/groupChat/Controller/GroupQRCodeViewController.h"

#include "Base/Model/AppGroup.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

GroupQRCodeViewController::GroupQRCodeViewController(QWidget* parent)
    : QWidget(parent), m_groupMemberCountLab(new QLabel(this)), m_codeImg(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_groupMemberCountLab);
    layout->addWidget(m_codeImg);
}

void GroupQRCodeViewController::setAppGroup(const AppGroupPtr& group)
{
    (void)group;
}
