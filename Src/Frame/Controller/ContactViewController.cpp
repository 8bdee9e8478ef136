/*
 * Fills the contacts column with its pages and switches between them by header buttons.
 * addTabItemsView creates the pages, addItem ties each button to its page through the button's
 * tag, and btnClick uses that tag to choose the page. previousBtn records the button that is on
 * and must agree with the stack's current page. Along the way the information pane gets its
 * panels, so it has to exist before this column. When the column is shown after a forced sign-out,
 * viewWillAppear resets page and selections.
 */
#include "Frame/Controller/ContactViewController.h"

#include "Base/Tools/AppCenter.h"
#include "Base/Views/AppView.h"
#include "Contact/ContactPage.h"
#include "Contact/Friend/FriendViewController.h"
#include "Contact/Group/Controller/GroupListViewController.h"
#include "Contact/Organization/View/OrgListViewController.h"
#include "Frame/Controller/ContactInfoViewController.h"
#include "Frame/MainSideButton.h"
#include "Platform/Log.h"
#include "Search/SearchBarViewController.h"

#include <QtGui/QPainter>
#include <QtWidgets/QStackedWidget>

namespace {

// The page buttons' pictures: the page's name, blue while the page is shown.
QPixmap contactTabImage(const QString& title, bool on)
{
    const qreal ratio = 2;
    // Painted at double density: 160 by 60 pixels stand for 80 by 30 logical units, and the
    // coordinates below are logical.
    QPixmap image(QSize(80, 30) * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(on ? QColor(34, 118, 220) : QColor(110, 110, 115));
    painter.drawText(QRect(0, 0, 80, 26), Qt::AlignCenter, title);
    if (on)
        painter.fillRect(QRect(20, 27, 40, 2), QColor(34, 118, 220));
    return image;
}

MainSideButton* makeContactTabButton(QWidget* parent, const QString& title)
{
    auto* button = new MainSideButton(parent);
    button->setCheckable(true);
    button->setImage(contactTabImage(title, false));
    button->setAlternateImage(contactTabImage(title, true));
    button->setAccessibleName(title);
    return button;
}

} // namespace

ContactViewController::ContactViewController(ContactInfoViewController* info, QWidget* parent)
    : QWidget(parent), infoVC(info)
{
    setObjectName(QStringLiteral("ContactVC"));
    headView = new AppView(this);
    orgBtn = makeContactTabButton(headView, QStringLiteral("组织"));
    friendBtn = makeContactTabButton(headView, QStringLiteral("好友"));
    groupBtn = makeContactTabButton(headView, QStringLiteral("群组"));
    tabView = new QStackedWidget(this);
    for (MainSideButton* button : {orgBtn, friendBtn, groupBtn}) {
        // Hidden until addItem finds a page for the button. The later isHidden checks rely on this
        // explicit state, because isVisible is false for a child until its window is shown.
        button->hide();
        connect(button, &QAbstractButton::clicked, this, [this, button] { btnClick(button); });
    }
    viewDidLoad();
}

void ContactViewController::viewDidLoad()
{
    headView->setBackgroundColor(QColor(250, 250, 250));
    orgBtn->setEnabled(false);
    orgBtn->setChecked(true);
    previousBtn = orgBtn;
    addTabItemsView();
    // Without an organisation page the first page that stands in the column is shown.
    if (orgBtn->isHidden()) {
        for (MainSideButton* button : {friendBtn, groupBtn}) {
            // Tag 0 is the first page added, the one QStackedWidget makes current by itself, so
            // button and page agree without a switch.
            if (!button->isHidden() && button->tag() == 0) {
                button->setEnabled(false);
                button->setChecked(true);
                previousBtn = button;
            }
        }
    }
}

void ContactViewController::addItem(const QString& identifier, QWidget* page,
                                    MainSideButton* button)
{
    if (!page)
        return;
    // The count before adding is the index the page is about to get: with all three pages 0, 1 and
    // 2.
    button->setTag(tabView->count());
    tabView->addWidget(page);
    m_identifiers.append(identifier);
    button->show();
    TLOG_DEBUG(
        QStringLiteral("[ContactViewController][%1] item = %2").arg(__LINE__).arg(identifier));
}

void ContactViewController::addTabItemsView()
{
    // Pages are added as the windows that provide them land; each stands in its own item.
    for (const QString& identifier :
         {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}) {
        if (identifier == QLatin1String("1")) {
            orgVC = new OrgListViewController(tabView);
            addItem(identifier, orgVC, orgBtn);
            // This brings the person card into the pane, and setType(2) below makes its group
            // page; both calls come before the first click.
            infoVC->setType(0);
        } else if (identifier == QLatin1String("2")) {
            friendVC = new FriendViewController(tabView);
            addItem(identifier, friendVC, friendBtn);
            infoVC->setType(1);
        } else {
            auto* groups = new GroupListViewController(tabView);
            groups->setDelegate(infoVC, infoVC);
            groupVC = groups;
            addItem(identifier, groupVC, groupBtn);
            infoVC->setType(2);
        }
    }
    TLOG_DEBUG(QStringLiteral("[ContactViewController][%1] tabItemS = %2")
                   .arg(__LINE__)
                   .arg(m_identifiers.join(QLatin1Char(','))));
    layoutHead();
}

void ContactViewController::btnClick(MainSideButton* button)
{
    if (!button)
        return;
    // A click toggles a checkable button, so the checked state is set again here; disabling it
    // keeps the shown page's button from being clicked off.
    button->setEnabled(false);
    button->setChecked(true);
    if (button == previousBtn)
        return;
    if (previousBtn) {
        previousBtn->setChecked(false);
        previousBtn->setEnabled(true);
    }
    previousBtn = button;
    tabView->setCurrentIndex(button->tag());
}

void ContactViewController::viewWillAppear()
{
    AppCenter& center = AppCenter::sharedInstance();
    // Runs at each show but goes on only while the flag is set; the flag is cleared at the end, so
    // the reset happens once per forced sign-out.
    if (!center.isBeKickedForContact())
        return;
    btnClick(orgBtn);
    // The rows the last account chose are not the next one's.
    for (QWidget* page : {orgVC, groupVC, friendVC}) {
        // The members are plain QWidget pointers; the cast passes over null and over a page that
        // is no ContactPage.
        if (auto* contactPage = dynamic_cast<ContactPage*>(page)) {
            contactPage->forgetSelection();
            contactPage->reloadData();
        }
    }
    center.setIsBeKickedForContact(false);
}

void ContactViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    viewWillAppear();
}

void ContactViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutHead();
}

void ContactViewController::layoutHead()
{
    // The main window's search field stands over the top of the column.
    const int top = SearchBarViewController::kHeight;
    headView->setGeometry(0, top, width(), kHeadHeight);
    tabView->setGeometry(0, top + kHeadHeight, width(), qMax(0, height() - top - kHeadHeight));
    int x = 10;
    for (MainSideButton* button : {orgBtn, friendBtn, groupBtn}) {
        // Hidden buttons leave no gap: without the friends button, the groups button moves from x
        // 170 to 90.
        if (button->isHidden())
            continue;
        button->setGeometry(x, 10, 80, 30);
        x += 80;
    }
}
