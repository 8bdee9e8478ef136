/*
 * Fills the chat-side group page from one group: name, avatar, the user's role, the member grid
 * and the QR code, ending on the members tab. The role and the grid both come from the cached
 * member list, read once so that they agree.
 */
#include "Message/groupChat/Controller/GroupDetailsViewController.h"

#include "Base/Model/AppGroup.h"
#include "Base/Views/AppBaseChangeImageView.h"
#include "Base/Views/AppButton.h"
#include "Contact/Group/Controller/MemberViewController.h"
#include "Frame/MainSideButton.h"
#include "Message/groupChat/Controller/GroupQRCodeViewController.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

GroupDetailsViewController::GroupDetailsViewController(QWidget* parent)
    : GroupInfoPage(Side::Chat, parent)
{
    setObjectName(QStringLiteral("GroupDetailsViewController"));
}

void GroupDetailsViewController::getInfo(const std::shared_ptr<AppGroup>& group)
{
    // A null group leaves the page showing the former one.
    if (!group)
        return;
    m_group = group;
    isShowGroupQRCodeVCWithGroup(m_group);
    loadAvatar();
    // The rename and avatar buttons are hidden unless the role found below allows them.
    updateGroupNameAndChangeGroupNameButtonFrame();
    const QList<std::shared_ptr<AppUser>> members = cachedMembers();
    judgementIsOwner(members);
    handToMemberGrid(members);
    // A department group's members come from its organisation: nobody adds or removes here.
    if (m_group->type == AppGroup::Department) {
        memberViewController()->addBtn()->hide();
        memberViewController()->deleteBtn()->hide();
        memberViewController()->finishBtn()->hide();
    }
    groupQRCodeViewController()->setAppGroup(m_group);
    selectedTabViewItem(MembersTab);
}

void GroupDetailsViewController::groupGone()
{
    // Hides the whole window around the page; when the page is itself the top-level widget,
    // window() returns the page and only that is hidden.
    if (QWidget* w = window(); w && w != this)
        w->hide();
    else
        hide();
}
