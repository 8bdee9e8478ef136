/*
 * Lays out a fixed picture with a wrapped, grey hint below it, shown by the friends page in place
 * of contacts when the phone book is empty.
 */
#include "Contact/Friend/PhoneBookUserTipsCell.h"

#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLabel.h"
#include "Contact/CellControls.h"

PhoneBookUserTipsCell::PhoneBookUserTipsCell(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    setGeometry(frame);
    auto* image = new AppImageView(this);
    image->setGeometry(84, 30, 82, 82);
    image->setImage(CellControls::image(QStringLiteral("通讯录为空")));
    auto* text =
        new AppLabel(QStringLiteral("请在手机Tessel匹配您的手机通讯录，看看有谁在Tessel。"), this);
    text->setObjectName(QStringLiteral("phoneBookTips"));
    text->setGeometry(30, 127, 200, 60);
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    text->setWordWrap(true);
    // Changes a copy of the label's palette, so its other colours stay as they are.
    QPalette colours = text->palette();
    colours.setColor(QPalette::WindowText, QColor(170, 170, 170));
    text->setPalette(colours);
}
