/*
 * Arranges a picker row in one of two shapes fixed at construction: a department has a name label
 * alone, a member also a check mark, an avatar and a presence dot. The three image pointers stay
 * null for a department, so callers must know the shape before using them. Positions are given in
 * resizeEvent.
 */
#include "Contact/Organization/View/OrganizationCheckCell.h"

#include "Base/Views/AppImageView.h"
#include "Contact/CellControls.h"
#include "Frame/View/SelectContactCell.h"

#include <QtWidgets/QLabel>

OrganizationCheckCell::OrganizationCheckCell(bool isUser, QWidget* parent)
    : QWidget(parent), m_isUser(isUser)
{
    initPickerResources();
    textField = new QLabel(this);
    textField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    textField->setStyleSheet(QStringLiteral("color: rgb(10, 10, 10); background: transparent;"));
    if (!isUser)
        return;
    selectedImageView = new AppImageView(this);
    headView = new AppImageView(this);
    headView->setCornerRadius(3, 0);
    stateImageView = new AppImageView(this);
}

void OrganizationCheckCell::setCheckImageName(const QString& name)
{
    // The name is kept even when the row has no check mark to draw it.
    m_checkName = name;
    if (selectedImageView)
        selectedImageView->setImage(CellControls::image(name));
}

void OrganizationCheckCell::resizeEvent(QResizeEvent*)
{
    if (!m_isUser) {
        textField->setGeometry(4, 7, std::max(0, width() - 8), 20);
        return;
    }
    // The 8 pixel dot overlaps the avatar's lower right corner. The name starts at 60 and leaves 4
    // free on the right, so a row 200 wide gives it 136.
    selectedImageView->setGeometry(4, 8, 18, 18);
    headView->setGeometry(28, 5, 24, 24);
    stateImageView->setGeometry(46, 23, 8, 8);
    textField->setGeometry(60, 7, std::max(0, width() - 64), 20);
}
