/*
 * Shows one person in a list row: portrait, name, status icon, a badge for an inactive user and a
 * line near the bottom. The constructor builds the widgets once, and showUserData refills them, so
 * the same row can serve one user after another. Positions are fixed pixels, except that the badge
 * follows the end of the name and the line follows the row's width.
 */
#include "Contact/Friend/FriendCell.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/LittleHelperAddress.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLineView.h"
#include "Base/Views/AppView.h"
#include "Contact/CellControls.h"
#include "Contact/PresenceImage.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>

namespace {

int friendNameWidth()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // On a 1920-wide screen the name gets 1770 pixels; with no screen it gets 1130.
    return (screen ? screen->geometry().width() : 1280) - 150;
}

QLabel* makeInactiveBadge(AppView* badge)
{
    badge->setBackgroundColor(std::nullopt);
    badge->setCornerRadius(3, 0);
    auto* text = new QLabel(QStringLiteral("未激活"), badge);
    text->setGeometry(0, 0, 45, 20);
    QFont font = text->font();
    font.setPixelSize(12);
    text->setFont(font);
    text->setStyleSheet(
        QStringLiteral("color: white; background: rgb(222, 98, 80); border-radius: 3px;"));
    // Must follow the font change, as the label shrinks or grows to its text in the current font.
    text->adjustSize();
    return text;
}

void setAlpha(QWidget* view, qreal alpha)
{
    // An effect already on the view is reused, so refilling a row does not create a new one each
    // time.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

} // namespace

FriendCell::FriendCell(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    // The row is still hidden, so Qt holds back the resize event until it is shown; by then m_line
    // exists for resizeEvent.
    setGeometry(frame);
    listControls = CellControls::build(
        this, {QStringLiteral("img;22;6;25;25;默认头像"),
               QStringLiteral("label;50;10;") + QString::number(friendNameWidth()) +
                   QStringLiteral(";20;;default;12;10,10,10,1;left")});
    // An item that could not be built leaves a null pointer here, and showUserData then does
    // nothing.
    headView = qobject_cast<AppImageView*>(listControls.value(0));
    nameLabel = qobject_cast<QLabel*>(listControls.value(1));
    if (headView)
        headView->setCornerRadius(5, 0);
    statusImg = new AppImageView(this);
    // The portrait covers x 22 to 47 and y 6 to 31, so this 8-pixel icon sits in its lower right
    // corner. Being created later, it is drawn on top.
    statusImg->setGeometry(39, 23, 8, 8);
    isActiveView = new AppView(this);
    isActiveView->setGeometry(120, 12, 45, 20);
    makeInactiveBadge(isActiveView);
    m_line = new AppLineView(this);
    m_line->setGeometry(0, 33, width(), 2);
}

void FriendCell::showUserData(const std::shared_ptr<AppUser>& user)
{
    if (!user || !headView || !nameLabel)
        return;
    const AppUserPtr stored = DBserver::sharedInstance().loadUserInfo(user->profileId);
    // The stored record is preferred; the user passed in serves when the database has none.
    cellUser = stored ? stored : user;
    // Clears the last user's picture and name first, so a reused row does not show them beside the
    // new data.
    headView->setImage(QImage());
    nameLabel->clear();
    headView->setTag(m_tag);
    headView->loadImage(cellUser->portrait, CellControls::image(QStringLiteral("默认头像")), m_tag);
    nameLabel->setText(cellUser->nickName);

    // This type gets its own icon and full opacity whatever the online state.
    if (cellUser->userType == 1) {
        setAlpha(headView, 1);
        m_statusImageName = QStringLiteral("[手表]");
    } else {
        m_statusImageName = PresenceImage::nameForStatusText(cellUser->statusText());
        // Offline users are dimmed to 0.4, but helper addresses stay bright even when offline.
        const bool bright =
            cellUser->isOnline() || LittleHelperAddress::isHelper(cellUser->profileId);
        setAlpha(headView, bright ? 1 : 0.4);
    }
    statusImg->setImage(m_statusImageName.isEmpty() ? QImage()
                                                    : CellControls::image(m_statusImageName));
    statusImg->setVisible(!m_statusImageName.isEmpty());

    if (user->isActive) {
        isActiveView->hide();
    } else {
        const QRect label = nameLabel->geometry();
        // The text width is capped at the label's, so a long name cannot push the badge further.
        // With the label at 50, 10 and a text 80 wide, the badge goes to 140, 7.
        const int w = qMin(CellControls::textWidth(nameLabel, nameLabel->text()), label.width());
        isActiveView->move(label.left() + w + 10, label.top() - 3);
        isActiveView->show();
    }
}

void FriendCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_line->setGeometry(0, 33, width(), 2);
}
