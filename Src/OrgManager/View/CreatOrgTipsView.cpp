/*
 * Builds a white page holding one picture with a black heading and two grey reasons laid over it.
 * The constructor does all the work once; the labels are children of bgView and are placed by its
 * height, so the picture must exist and have its final geometry before the first label is made.
 */
#include "OrgManager/View/CreatOrgTipsView.h"

#include "Base/Tools/AppBundle.h"
#include "Base/Views/AppImageView.h"

#include <QtWidgets/QLabel>

CreatOrgTipsView::CreatOrgTipsView(const QRect& frame, QWidget* parent) : AppView(parent)
{
    setObjectName(QStringLiteral("creatOrgTipsView"));
    setGeometry(frame);
    setBackgroundColor(QColor(255, 255, 255));
    bgView = new AppImageView(this);
    bgView->setObjectName(QStringLiteral("bgView"));
    bgView->setProperty("imageName", QStringLiteral("cantCreateOrg"));
    bgView->setImage(AppBundle::imageNamed(QStringLiteral("cantCreateOrg")));
    bgView->setGeometry(15, 80, 375, 204);
    creatLabelWithStringValue(QStringLiteral("您当前不可创建组织，可能存在以下两种情况。"), 50, 150,
                              30, QColor(0, 0, 0));
    creatLabelWithStringValue(QStringLiteral("1、您已是一个组织的超级管理员了。"), 80, 100, 30,
                              QColor(128, 128, 128));
    creatLabelWithStringValue(QStringLiteral("2、您已同时加入了十个组织。"), 80, 70, 30,
                              QColor(128, 128, 128));
}

QLabel* CreatOrgTipsView::creatLabelWithStringValue(const QString& text, int x, int y, int h,
                                                    const QColor& textColor)
{
    auto* label = new QLabel(text, bgView);
    label->setStyleSheet(QStringLiteral("color: rgb(%1, %2, %3); background: transparent;")
                             .arg(textColor.red())
                             .arg(textColor.green())
                             .arg(textColor.blue()));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The width follows the text, so only the left edge is fixed. With the picture 204 high, y =
    // 150 and h = 30 give a top of 204 - 150 - 30 = 24, and a smaller y lands lower.
    const int width = label->sizeHint().width();
    // The image view's own origin is its bottom left corner.
    label->setGeometry(x, bgView->height() - y - h, width, h);
    return label;
}
