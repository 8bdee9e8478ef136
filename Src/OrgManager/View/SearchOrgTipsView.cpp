/*
 * Fills a white page with the shared block of three captioned pictures, passing the page's own
 * height because the block is positioned from the bottom edge.
 */
#include "OrgManager/View/SearchOrgTipsView.h"

#include "OrgManager/View/OrgManagerTips.h"

SearchOrgTipsView::SearchOrgTipsView(const QRect& frame, QWidget* parent) : AppView(parent)
{
    setObjectName(QStringLiteral("searchOrgTipsView"));
    setGeometry(frame);
    setBackgroundColor(QColor(255, 255, 255));
    OrgManagerTips::addOtherWays(
        this, frame.height(), QStringLiteral("—— 你还可以通过以下方式加入组织 ——"),
        {QStringLiteral("验证码验证"), QStringLiteral("管理员验证"),
         QStringLiteral("手机扫二维码")},
        {QStringLiteral("验证码验证"), QStringLiteral("管理员审核"), QStringLiteral("扫描二维码")});
}
