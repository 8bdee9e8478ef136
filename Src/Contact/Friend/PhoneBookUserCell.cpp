/*
 * Shows one phone-book contact and runs its relation button. showUserData() fills the row, and
 * showRelation() dresses the button from the table in relationLook(). A click changes the shared
 * contact at once and sends the request; a refusal restores the old relation. The delegate hears
 * of both changes, so that other views can follow.
 */
#include "Contact/Friend/PhoneBookUserCell.h"

#include "Base/Model/AppPhoneUser.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLineView.h"
#include "Base/Views/WindowHelpers.h"
#include "Contact/CellControls.h"
#include "Contact/ContactRequests.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>

namespace {

const QColor kRelationBlue(34, 118, 220);

// The look of the button for one relation; `images` says whether it carries the two button
// pictures or none.
struct RelationLook
{
    const char16_t* title;
    bool bordered;
    bool enabled;
    QColor colour;
    bool images;
};

RelationLook relationLook(quint64 relation)
{
    switch (relation) {
    case AppPhoneUser::Friend:
        return {u"好友", false, false, QColor(200, 200, 200), false};
    case AppPhoneUser::CanAdd:
        return {u"添加", true, true, kRelationBlue, true};
    case AppPhoneUser::CanInvite:
        return {u"邀请", true, true, kRelationBlue, true};
    case AppPhoneUser::RequestPending:
        return {u"待确认", false, false, QColor(Qt::white), false};
    // Takes in Invited and any value without a case of its own, so an unknown relation gives a
    // disabled button.
    default:
        return {u"已邀请", false, false, QColor(Qt::white), false};
    }
}

} // namespace

PhoneBookUserCell::PhoneBookUserCell(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    setGeometry(frame);
    // The order of these descriptions fixes the indexes read below. value() gives null for a
    // missing control, which is why the pointers are tested before use.
    listControls = CellControls::build(
        this, {QStringLiteral("img;22;6;25;25;默认"),
               QStringLiteral("label;52;6;125;20;;default;12;10,10,10,1;left"),
               QStringLiteral("label;52;22;125;20;;default;10;143,143,148,1;left")});
    headView = qobject_cast<AppImageView*>(listControls.value(0));
    nameLabel = qobject_cast<QLabel*>(listControls.value(1));
    subLabel = qobject_cast<QLabel*>(listControls.value(2));
    if (headView)
        headView->setCornerRadius(5, 0);
    functionBtn = new AppButton(this);
    functionBtn->setGeometry(184, 5, 45, 25);
    QFont font = functionBtn->font();
    font.setPixelSize(12);
    functionBtn->setFont(font);
    functionBtn->addTarget([this](AppButton*) { btnFunction(); });
    m_line = new AppLineView(this);
    m_line->setGeometry(0, 33, width(), 2);
}

// Starts from the button's own palette so its other colours stay. Without a group argument,
// setColor() covers the disabled state too, which matters because most looks here disable the
// button.
void PhoneBookUserCell::setButtonTitleColor(const QColor& color, AppButton* button)
{
    QPalette colours = button->palette();
    colours.setColor(QPalette::ButtonText, color);
    button->setPalette(colours);
}

void PhoneBookUserCell::showRelation(quint64 relation)
{
    if (relation == AppPhoneUser::NoRelation)
        return;
    const RelationLook look = relationLook(relation);
    functionBtn->show();
    functionBtn->setText(QString::fromUtf16(look.title));
    functionBtn->setBordered(look.bordered);
    functionBtn->setEnabled(look.enabled);
    setButtonTitleColor(look.colour, functionBtn);
    // A null pixmap for looks without pictures clears those a reused row still has from an earlier
    // contact.
    const auto picture = [&look](const QString& name) {
        return look.images ? QPixmap::fromImage(CellControls::image(name)) : QPixmap();
    };
    functionBtn->setImage(picture(QStringLiteral("添加删除按钮（普通状态）")));
    functionBtn->setAlternateImage(picture(QStringLiteral("添加删除按钮（点击）")));
    functionBtn->update();
}

// Needs setTag() beforehand, as m_tag marks the avatar load. Old picture and texts are cleared
// first, so nothing of the previous contact remains while the new picture loads.
void PhoneBookUserCell::showUserData(const std::shared_ptr<AppPhoneUser>& contact)
{
    if (!contact || !headView || !nameLabel || !subLabel)
        return;
    cellUser = contact;
    headView->setImage(QImage());
    nameLabel->clear();
    subLabel->clear();
    headView->setTag(m_tag);
    headView->loadImage(contact->portrait, CellControls::image(QStringLiteral("默认")), m_tag);
    nameLabel->setText(contact->name);
    subLabel->setText(QStringLiteral("Tessel:%1").arg(contact->nbname));
    const bool notOnPlatform =
        contact->relation == AppPhoneUser::CanInvite || contact->relation == AppPhoneUser::Invited;
    subLabel->setVisible(!notOnPlatform);
    QRect name = nameLabel->geometry();
    // With the second label hidden the name moves down from y 6 to 12; setting it in both cases
    // brings a reused row back.
    name.moveTop(notOnPlatform ? 12 : 6);
    nameLabel->setGeometry(name);
    showRelation(contact->relation);
}

// For CanAdd, the relation turns to RequestPending and the button is disabled before the answer; a
// refusal sets CanAdd again and redraws. Disabling it at once also prevents a second request from
// a double click.
void PhoneBookUserCell::btnFunction()
{
    const std::shared_ptr<AppPhoneUser> contact = cellUser;
    if (!contact)
        return;
    const quint64 before = contact->relation;
    functionBtn->setImage(QPixmap());
    functionBtn->setAlternateImage(QPixmap());
    QPointer<PhoneBookUserCell> self(this);
    // A refusal puts the contact back; the row is redrawn only while it still shows him.
    auto answered = [self, contact, before](bool ok) {
        if (ok)
            return;
        // The callback holds the contact itself, so the relation is restored even if the cell has
        // been deleted meanwhile.
        contact->relation = before;
        if (!self)
            return;
        if (self->cellUser == contact)
            self->showUserData(contact);
        if (self->delegate)
            self->delegate->phoneBookUserdidClickBtn(contact);
        WindowHelpers::showAlertViewAndMessageText(QStringLiteral("网络不给力，请重试!"),
                                                   self->window());
    };
    if (before == AppPhoneUser::CanInvite) {
        contact->relation = AppPhoneUser::Invited;
        functionBtn->setText(QStringLiteral("已邀请"));
        ContactRequests::shared().inviteNoneNBUser(contact->mobilePhone, answered);
    } else if (before == AppPhoneUser::CanAdd) {
        contact->relation = AppPhoneUser::RequestPending;
        functionBtn->setText(QStringLiteral("待确认"));
        ContactRequests::shared().inviteNBUser(contact->Jid, answered);
    }
    functionBtn->setBordered(false);
    functionBtn->setEnabled(false);
    setButtonTitleColor(QColor(128, 128, 128), functionBtn);
    functionBtn->update();
    if (delegate)
        delegate->phoneBookUserdidClickBtn(contact);
}

// m_line does not exist yet when the constructor sets the geometry; Qt holds back the resize event
// of a hidden widget until it is shown, so the line is there by then.
void PhoneBookUserCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_line->setGeometry(0, 33, width(), 2);
}
