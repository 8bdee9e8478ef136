/*
 * Shows three pages, for finding friends, joining an organisation and creating one, under a header
 * with a tab button for each. A button's tag is the index of its page in the stacked widget, so
 * the order of buttons and pages must agree. All three pages are built at once in the constructor,
 * and later clicks only switch between them. previousBtn remembers the shown tab, whose button
 * stays disabled until another is chosen.
 */
#include "OrgManager/Controller/OrganizationManagerViewController.h"

#include "Base/Views/AppView.h"
#include "OrgManager/Controller/CreateOrgnizationViewController.h"
#include "OrgManager/Controller/OrganizationManagerWindowController.h"
#include "OrgManager/Controller/SearchFriendViewController.h"
#include "OrgManager/Controller/SearchOrgnizationViewController.h"
#include "OrgManager/View/OrgManagerTips.h"

#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>

namespace {

const char* const kTabMarkerSheet =
    "QPushButton { border-image: url(:/images/标题选中颜色.png); color: rgb(0, 150, 125);"
    " font-size: 14px; }";
const char* const kTabPlainSheet =
    "QPushButton { border: none; border-radius: 3px; background: rgb(235, 235, 235);"
    " color: rgb(80, 80, 80); font-size: 14px; }"
    "QPushButton:hover { background: rgb(245, 245, 245); }";

// The marker image of the shown tab, or none.
void setTabMarker(QPushButton* button, bool on)
{
    // The property records the marker's name beside the style sheet, so the two must change
    // together.
    button->setProperty("image", on ? QStringLiteral("标题选中颜色") : QString());
    // The sheet holds a non-ASCII image name, so it has to be read as UTF-8.
    button->setStyleSheet(QString::fromUtf8(on ? kTabMarkerSheet : kTabPlainSheet));
}

} // namespace

OrganizationManagerViewController::OrganizationManagerViewController(QWidget* parent)
    : AppViewController(parent)
{
    setObjectName(QStringLiteral("OrganizationManagerViewController"));
    // Comes before the tabs are made, since the marker's style sheet draws on an image resource.
    OrgManagerTips::registerResources();
    const int width = OrganizationManagerWindowController::kWidth;
    const int height = OrganizationManagerWindowController::kHeight;
    setFixedSize(width, height);
    headView = new AppView(this);
    headView->setObjectName(QStringLiteral("headView"));
    headView->setGeometry(0, 0, width, kHeadHeight);
    headView->setBackgroundColor(QColor(220, 220, 220));
    backgroundView = new AppView(this);
    backgroundView->setObjectName(QStringLiteral("backgroundView"));
    backgroundView->setGeometry(0, kHeadHeight, width, height - kHeadHeight);
    backgroundView->setBackgroundColor(QColor(255, 255, 255));
    // Drags on the header and the page move the window.
    headView->setAttribute(Qt::WA_TransparentForMouseEvents);
    backgroundView->setAttribute(Qt::WA_TransparentForMouseEvents);

    // Makes one tab, unmarked, and routes its click to btnClick. With a width of 110, the left
    // edges 50, 175 and 300 leave gaps of 15 between the tabs.
    const auto tabButton = [this](const QString& title, const char* name, int tag, int left) {
        auto* button = new QPushButton(title, this);
        button->setObjectName(QString::fromLatin1(name));
        button->setProperty("tag", tag);
        button->setGeometry(left, 18, 110, 34);
        button->setCursor(Qt::PointingHandCursor);
        setTabMarker(button, false);
        connect(button, &QPushButton::clicked, this, [this, button] { btnClick(button); });
        return button;
    };
    searchFriendBtn = tabButton(QStringLiteral("添加好友"), "searchFriendBtn", 0, 50);
    searchOrgBtn = tabButton(QStringLiteral("加入组织"), "searchOrgBtn", 1, 175);
    creatOrgBtn = tabButton(QStringLiteral("创建组织"), "creatOrgBtn", 2, 300);
    // Matches the stacked widget, which starts on its first page.
    setTabMarker(searchFriendBtn, true);

    closeBtn = new QPushButton(QStringLiteral("×"), this);
    closeBtn->setObjectName(QStringLiteral("closeBtn"));
    closeBtn->setToolTip(QStringLiteral("关闭"));
    closeBtn->setGeometry(width - 26, 2, 24, 20);
    closeBtn->setCursor(Qt::PointingHandCursor);
    closeBtn->setStyleSheet(QStringLiteral("QPushButton { border: none; color: rgb(90, 90, 90);"
                                           " font-size: 16px; }"
                                           "QPushButton:hover { color: rgb(255, 59, 48); }"));

    tabView = new QStackedWidget(this);
    tabView->setObjectName(QStringLiteral("tabView"));
    tabView->setGeometry(0, kHeadHeight, width, height - kHeadHeight);
    // The names tell addTabviewItems which page to build, and their order gives the indexes: "1"
    // is at 0, "2" at 1 and "3" at 2.
    for (const char* identifier : {"1", "2", "3"}) {
        auto* item = new QWidget(tabView);
        item->setObjectName(QString::fromLatin1(identifier));
        tabView->addWidget(item);
    }
    // Has to come last, as it needs the buttons and the three empty items.
    viewDidLoad();
}

void OrganizationManagerViewController::viewDidLoad()
{
    searchFriendBtn->setEnabled(false);
    // Set without a click, so that the first real click knows which tab to unmark and enable
    // again.
    previousBtn = searchFriendBtn;
    addTabviewItems();
}

// Each page is created as a child of its item, so it is shown, hidden and destroyed with it. Any
// name other than "1" or "2" gets the create page.
void OrganizationManagerViewController::addTabviewItems()
{
    for (int i = 0; i < tabView->count(); ++i) {
        QWidget* item = tabView->widget(i);
        const QString identifier = item->objectName();
        QWidget* page = nullptr;
        if (identifier == QLatin1String("1")) {
            searchFriendViewController = new SearchFriendViewController(item);
            page = searchFriendViewController;
        } else if (identifier == QLatin1String("2")) {
            searchOrgnizationViewController = new SearchOrgnizationViewController(item);
            page = searchOrgnizationViewController;
        } else {
            createOrgnizationViewController = new CreateOrgnizationViewController(item);
            page = createOrgnizationViewController;
        }
        page->setGeometry(0, 0, OrgManagerTips::kPageWidth, OrgManagerTips::kPageHeight);
    }
}

// Moves the marker and the disabled state from the old tab to the new one, then switches the page.
// A click on creatOrgBtn, with tag 2, enables the old tab and shows index 2, the item named "3".
void OrganizationManagerViewController::btnClick(QPushButton* button)
{
    if (!button)
        return;
    // The old marker goes first. If the same button is passed again, it gets its marker back at
    // the end and stays disabled.
    if (previousBtn)
        setTabMarker(previousBtn, false);
    button->setEnabled(false);
    // A button that isn't checkable ignores setChecked, so this has to come before it.
    button->setCheckable(true);
    button->setChecked(true);
    if (button != previousBtn) {
        if (previousBtn) {
            previousBtn->setChecked(false);
            previousBtn->setEnabled(true);
        }
        previousBtn = button;
    }
    setTabMarker(button, true);
    tabView->setCurrentIndex(button->property("tag").toInt());
}
