/*
 * Draws one menu row, a picture with a text to its right, filled from a dictionary and laid out by
 * hand on each resize.
 */
#include "CustomGroup/AddSeletedCell.h"

#include "Base/Tools/AppBundle.h"
#include "Base/Views/AppImageView.h"

#include <QtWidgets/QLabel>

AddSeletedCell::AddSeletedCell(QWidget* parent) : QWidget(parent)
{
    // Clicks and hovering belong to the table.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    image = new AppImageView(this);
    name = new QLabel(this);
    name->setTextFormat(Qt::PlainText);
    QFont font = name->font();
    font.setPixelSize(13);
    name->setFont(font);
    QPalette text = name->palette();
    text.setColor(QPalette::WindowText, QColor(72, 72, 72));
    name->setPalette(text);
}

void AddSeletedCell::showCellDatas(const QVariantMap& row)
{
    image->setImage(AppBundle::imageNamed(row.value(QStringLiteral("image")).toString()));
    name->setText(row.value(QStringLiteral("name")).toString());
}

void AddSeletedCell::resizeEvent(QResizeEvent*)
{
    // Centres the 16 pixel picture: in a row 26 high it starts at y = 5. The text width stops at 0
    // in a very narrow cell.
    image->setGeometry(12, (height() - 16) / 2, 16, 16);
    name->setGeometry(36, 0, std::max(0, width() - 40), height());
}
