#pragma once

#include "Contact/Group/Controller/GroupInfoPage.h"

// The content of a group chat's details window: the shared group page without the send and
// share buttons.
class GroupDetailsViewController : public GroupInfoPage
{
    Q_OBJECT
public:
    explicit GroupDetailsViewController(QWidget* parent = nullptr);

    void getInfo(const std::shared_ptr<AppGroup>& group);
    std::shared_ptr<AppGroup> myGroup() const { return m_group; }
    void selectedTabViewItem(int tag) { clickButton(tag); }

protected:
    void showGroup(const std::shared_ptr<AppGroup>& group) override { getInfo(group); }
    void groupGone() override;
};
