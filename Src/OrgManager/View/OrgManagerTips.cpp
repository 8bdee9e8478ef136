/*
 * Lays out a title and a row of captioned pictures on a page, and registers the Qt resources they
 * need. Positions are given from the bottom left, and one helper turns them into Qt's top-left
 * coordinates.
 */
#include "OrgManager/View/OrgManagerTips.h"

#include "Base/Tools/AppBundle.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLabel.h"

#include <QtGui/QFont>
#include <mutex>

// Q_INIT_RESOURCE declares an external function, so it can't be used inside a namespace; this
// stays a global function for that reason.
static void initOrgManagerPages()
{
    Q_INIT_RESOURCE(orgmanagerpages);
}

namespace {

QRect tipsFrameFromBottomLeft(int height, int left, int bottom, int width, int h)
{
    // On a page 420 high, the title with bottom 280 and h 20 gets its top at 420 - 280 - 20 = 120.
    return QRect(left, height - bottom - h, width, h);
}

AppLabel* tipsGreyLabel(QWidget* parent, const QString& text, int pixelSize)
{
    auto* label = new AppLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: rgb(200, 200, 200); background: transparent;"));
    return label;
}

} // namespace

void OrgManagerTips::registerResources()
{
    static std::once_flag once;
    std::call_once(once, initOrgManagerPages);
}

void OrgManagerTips::addOtherWays(QWidget* view, int height, const QString& title,
                                  const QStringList& pictures, const QStringList& captions)
{
    registerResources();
    AppLabel* head = tipsGreyLabel(view, title, 14);
    head->setObjectName(QStringLiteral("tipsTitle"));
    head->setAlignment(Qt::AlignCenter);
    head->setGeometry(tipsFrameFromBottomLeft(height, 75, 200, 280, 20));
    // The shorter list decides how many pairs appear, so a picture without a caption, or the
    // reverse, is left out. Pictures start at 70, 180 and 290.
    for (int i = 0; i < pictures.size() && i < captions.size(); ++i) {
        auto* picture = new AppImageView(view);
        picture->setObjectName(QStringLiteral("tipsPicture%1").arg(i));
        picture->setProperty("imageName", pictures.at(i));
        picture->setImage(AppBundle::imageNamed(pictures.at(i)));
        picture->setGeometry(tipsFrameFromBottomLeft(height, 70 + 110 * i, 100, 75, 75));
        AppLabel* caption = tipsGreyLabel(view, captions.at(i), 12);
        caption->setObjectName(QStringLiteral("tipsCaption%1").arg(i));
        caption->setGeometry(tipsFrameFromBottomLeft(height, 75 + 110 * i, 70, 80, 20));
        // A caption longer than its frame keeps all its characters.
        caption->resize(qMax(80, caption->sizeHint().width()), 20);
    }
}
