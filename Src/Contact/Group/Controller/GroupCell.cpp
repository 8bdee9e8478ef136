/*
 * Shows a group's avatar, name and member count in a row that can be reused. The constructor
 * builds the controls, showUserData() refills them for each group, and placeCount() keeps the
 * count near the right edge when the width changes.
 */
#include "Contact/Group/Controller/GroupCell.h"

#include "Base/Model/AppGroup.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLineView.h"
#include "Contact/CellControls.h"

#include <QtWidgets/QLabel>

GroupCell::GroupCell(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    setGeometry(frame);
    listControls = CellControls::build(
        this, {QStringLiteral("img;12;6;25;25;默认头像"),
               QStringLiteral("label;42;10;150;20;;default;12;10,10,10,1;left"),
               QStringLiteral("label;186;10;48;20;;default;12;143,143,148,1;right")});
    headView = qobject_cast<AppImageView*>(listControls.value(0));
    nameLabel = qobject_cast<QLabel*>(listControls.value(1));
    memberNumLabel = qobject_cast<QLabel*>(listControls.value(2));
    if (headView)
        headView->setCornerRadius(5, 0);
    m_line = new AppLineView(this);
    m_line->setGeometry(0, 33, width(), 2);
    placeCount();
}

// Measured from the right edge: a row 250 wide puts the label at x 185. The width is the row's
// own, so this has to run again after each resize.
void GroupCell::placeCount()
{
    if (memberNumLabel)
        memberNumLabel->move(width() - 65, 10);
}

void GroupCell::showUserData(const std::shared_ptr<AppGroup>& group)
{
    if (!group || !headView || !nameLabel || !memberNumLabel)
        return;
    m_group = group;
    headView->setImage(QImage());
    nameLabel->clear();
    // A fresh tag per load: a late picture of the group this reused row showed before never
    // lands on it.
    const qint64 tag = AppCenter::sharedInstance().getMsgID();
    headView->setTag(tag);
    // The placeholder depends on the type: departments have their own, and all other groups get
    // the discussion group's.
    headView->loadImage(group->gPortrait,
                        CellControls::image(group->type == AppGroup::Department
                                                ? QStringLiteral("默认部门群头像")
                                                : QStringLiteral("默认讨论组头像")),
                        tag);
    nameLabel->setText(group->gName);
    // A count of 0 hides the label instead of showing "(0)"; show() is needed because a reused row
    // may have it hidden.
    if (group->memberCount != 0) {
        memberNumLabel->setText(QStringLiteral("(%1)").arg(group->memberCount));
        memberNumLabel->show();
    } else {
        memberNumLabel->hide();
    }
}

void GroupCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_line->setGeometry(0, 33, width(), 2);
    placeCount();
}
