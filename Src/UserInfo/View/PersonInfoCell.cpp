/*
 * Shows a person's school, address and home town in read-only rows at fixed positions. The
 * constructor makes captions and value labels with one helper, and showData can be called again
 * for each person, taking the texts from ProfileStrings::detailRows. The cell keeps no pointer to
 * the user, so a changed record needs another call.
 */
#include "UserInfo/View/PersonInfoCell.h"

#include "Base/Model/AppUser.h"
#include "UserInfo/Model/ProfileStrings.h"

#include <QtWidgets/QLabel>

namespace {

QLabel* label(QWidget* parent, const QRect& frame, const QString& text, const QColor& colour)
{
    auto* l = new QLabel(text, parent);
    l->setGeometry(frame);
    QFont font = l->font();
    // The size is in pixels, like the row frames, so the text does not outgrow them when the font
    // DPI changes.
    font.setPixelSize(14);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, colour);
    l->setPalette(palette);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

} // namespace

PersonInfoCell::PersonInfoCell(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PersonInfocell"));
    setFixedHeight(kHeight);
    const QColor caption(143, 143, 148);
    const QColor value(10, 10, 10);
    // The value labels are a little taller than 15 points so that CJK glyphs fit.
    label(this, QRect(30, 13, 80, 19), QStringLiteral("毕业院校:"), caption);
    label(this, QRect(30, 48, 80, 19), QStringLiteral("详情地址:"), caption);
    label(this, QRect(30, 78, 80, 19), QStringLiteral("所  在 地:"), caption);
    label(this, QRect(30, 108, 80, 19), QStringLiteral("家      乡:"), caption);
    // Each value repeats the y of its caption above, so the two have to be moved together.
    schoolText = label(this, QRect(120, 13, 200, 19), QString(), value);
    detailAddressText = label(this, QRect(120, 48, 300, 19), QString(), value);
    locationText = label(this, QRect(120, 78, 200, 19), QString(), value);
    hometownText = label(this, QRect(120, 108, 200, 19), QString(), value);
    schoolText->setObjectName(QStringLiteral("schoolText"));
    detailAddressText->setObjectName(QStringLiteral("detailAddressText"));
    locationText->setObjectName(QStringLiteral("locationText"));
    hometownText->setObjectName(QStringLiteral("hometownText"));
}

void PersonInfoCell::showData(const AppUser* user)
{
    for (QLabel* l : {schoolText, detailAddressText, locationText, hometownText})
        l->clear();
    // A null user is replaced by a default-constructed one, so the rows still go through
    // detailRows and show what it gives for such a record.
    const AppUser none;
    const ProfileStrings::DetailRows rows = ProfileStrings::detailRows(user ? *user : none);
    schoolText->setText(rows.school);
    detailAddressText->setText(rows.detailAddress);
    locationText->setText(rows.location);
    hometownText->setText(rows.hometown);
}
