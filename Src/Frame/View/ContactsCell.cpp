#include "Frame/View/ContactsCell.h"

#include "Base/Model/AppUser.h"
#include "Base/Views/AppImageView.h"
#include "Contact/CellControls.h"

#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

ContactsCell::ContactsCell(QWidget* parent) : QWidget(parent)
{
    imageView = new AppImageView(this);
    imageView->setObjectName(QStringLiteral("ImageView"));
    imageView->setCornerRadius(3, 0);
    textField = new QLabel(this);
    textField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    textField->setStyleSheet(QStringLiteral("color: rgb(72, 72, 72); background: transparent;"));
    removeButton = new QPushButton(this);
    removeButton->setObjectName(QStringLiteral("removeContacts"));
    removeButton->setFlat(true);
    removeButton->setFocusPolicy(Qt::NoFocus);
    removeButton->setCursor(Qt::PointingHandCursor);
    removeButton->setToolTip(QStringLiteral("移除"));
    removeButton->setIcon(
        QIcon(QPixmap::fromImage(CellControls::image(QStringLiteral("删除（普通状态）")))));
    removeButton->setIconSize(QSize(16, 16));
    removeButton->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
    connect(removeButton, &QPushButton::clicked, this, [this] { removeContacts(); });
}

void ContactsCell::resizeEvent(QResizeEvent*)
{
    imageView->setGeometry(12, 5, 24, 24);
    textField->setGeometry(44, 7, std::max(0, width() - 44 - 36), 20);
    removeButton->setGeometry(width() - 32, 5, 24, 24);
}

void ContactsCell::showUser(const std::shared_ptr<AppUser>& shown, int tag)
{
    user = shown;
    if (!shown)
        return;
    const QString placeholder = shown->sex == 0   ? QStringLiteral("默认女头像")
                                : shown->sex == 1 ? QStringLiteral("默认男头像")
                                                  : QStringLiteral("默认头像");
    imageView->setTag(tag);
    imageView->loadImage(shown->portrait, CellControls::image(placeholder), tag);
    textField->setText(shown->nickName);
}

void ContactsCell::removeContacts()
{
    if (delegate && user)
        delegate->didClickBtnRemove(user);
}

void ContactsCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(232, 232, 232), 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawLine(QPointF(0, height() - 1), QPointF(width(), height() - 1));
}
