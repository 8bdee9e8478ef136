/*
 * Shows the helper's profile in a window of its own: a fixed header above a table of title and
 * detail rows. The page is the table's data source and delegate, so loadData fills m_items and
 * reloads, and the table then asks back for row count, height and cells. The window controller is
 * a single shared object that makes the window and page on first use and brings them up again on
 * each later request.
 */
#include "Message/helper/NBLittleHelperInfoViewController.h"

#include "Base/Tools/TextMeasure.h"
#include "Base/Views/AppImageView.h"
#include "Message/Main/View/BundleImageCache.h"
#include "Message/helper/View/HelperCell/PersonalInformationCell.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Cells are stored and looked up under this one identifier; two different values would defeat
// reuse.
const QString kInfoRowId = QStringLiteral("PersonalInformationCell");
// Counts constructor runs, so madeCount can tell how many windows were made without showing one.
int s_infoWindowsMade = 0;

} // namespace

NBLittleHelperInfoViewController::NBLittleHelperInfoViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("NBLittleHelperInfoViewController"));
    auto* header = new QWidget(this);
    // The header's children have fixed positions and no layout, so its height has to match the 150
    // of the background picture.
    header->setFixedHeight(150);
    m_backgroundImageView = new AppImageView(header);
    m_backgroundImageView->setGeometry(0, 0, 400, 150);
    m_userHeadImageView = new AppImageView(header);
    m_userHeadImageView->setGeometry(20, 40, 70, 70);
    m_userHeadImageView->setImage(BundleImageCache::image(QStringLiteral("默认头像")));
    m_usernameLabel = new QLabel(QStringLiteral("Tessel小助手"), header);
    // Plain text keeps Qt from reading a name with tags in it as rich text.
    m_usernameLabel->setTextFormat(Qt::PlainText);
    m_usernameLabel->setFont(TextMeasure::systemFont(16));
    m_usernameLabel->setGeometry(105, 50, 200, 24);
    m_usergenderImageView = new AppImageView(header);
    m_usergenderImageView->setGeometry(105, 82, 16, 16);
    m_userageLabel = new QLabel(header);
    m_userageLabel->setTextFormat(Qt::PlainText);
    m_userageLabel->setGeometry(127, 80, 80, 20);

    m_personalDetailTable = new TableView(this);
    m_personalDetailTable->setObjectName(QStringLiteral("personalDetailTable"));
    m_personalDetailTable->setAllowsEmptySelection(true);
    // Both must be set before loadData at the end of the constructor, whose reload asks this page
    // for the rows.
    m_personalDetailTable->setDataSource(this);
    m_personalDetailTable->setDelegate(this);

    m_sendMessageButton = new QPushButton(QStringLiteral("发送消息"), this);
    m_sendMessageButton->setObjectName(QStringLiteral("sendMessageButton"));
    // The page gives it no action, so it is not offered.
    m_sendMessageButton->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    // The stretch of 1 gives the table all the height the header leaves; the hidden button takes
    // none.
    layout->addWidget(m_personalDetailTable, 1);
    layout->addWidget(m_sendMessageButton, 0, Qt::AlignHCenter);
    loadData();
}

NBLittleHelperInfoViewController::~NBLittleHelperInfoViewController()
{
    // The table is a child and is deleted later, in the QWidget destructor, when this class's part
    // is already gone; it must not call back into it.
    m_personalDetailTable->setDataSource(nullptr);
    m_personalDetailTable->setDelegate(nullptr);
}

void NBLittleHelperInfoViewController::loadData()
{
    const QString region = QStringLiteral("广东省 深圳市 南山区");
    // The row count follows this list, so a new entry needs just its "title" and "detail".
    m_items = {
        {{QStringLiteral("title"), QStringLiteral("家  乡")}, {QStringLiteral("detail"), region}},
        {{QStringLiteral("title"), QStringLiteral("所在地")}, {QStringLiteral("detail"), region}},
        {{QStringLiteral("title"), QStringLiteral("详细地址")},
         {QStringLiteral("detail"), QStringLiteral("科技园南区 8 栋 1201 室")}},
        {{QStringLiteral("title"), QStringLiteral("毕业院校")},
         {QStringLiteral("detail"), QStringLiteral("华南理工大学")}},
    };
    m_personalDetailTable->reloadData();
}

int NBLittleHelperInfoViewController::numberOfRowsInTableView(TableView*)
{
    return int(m_items.size());
}

double NBLittleHelperInfoViewController::tableViewHeightOfRow(TableView*, int)
{
    return PersonalInformationCell::kRowHeight;
}

QWidget* NBLittleHelperInfoViewController::tableViewViewForRow(TableView* tableView, int row)
{
    auto* cell =
        qobject_cast<PersonalInformationCell*>(tableView->makeViewWithIdentifier(kInfoRowId, this));
    if (!cell) {
        cell = new PersonalInformationCell;
        // A new cell needs the identifier to be found for reuse later.
        TableView::setIdentifier(cell, kInfoRowId);
    }
    // Tag and contents are set for reused cells too, which still carry those of an earlier row.
    cell->setRowTag(row);
    // value() gives an empty entry for a row outside the list instead of failing.
    cell->showPersonalCellData(m_items.value(row));
    return cell;
}

NBLittleHelperInfoWindowController::NBLittleHelperInfoWindowController()
{
    ++s_infoWindowsMade;
    // Without a parent and with Qt::Window this is a top-level window; it owns the page, which the
    // layout stretches to fill it.
    m_window = new QWidget(nullptr, Qt::Window);
    m_window->setObjectName(QStringLiteral("NBLittleHelperInfoWindow"));
    m_window->setWindowTitle(QStringLiteral("Tessel小助手"));
    m_window->resize(400, 500);
    m_content = new NBLittleHelperInfoViewController(m_window);
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);
}

NBLittleHelperInfoWindowController& NBLittleHelperInfoWindowController::sharedInstance()
{
    // Never deleted: a window that outlived the application object would crash on exit.
    static NBLittleHelperInfoWindowController* const controller =
        new NBLittleHelperInfoWindowController;
    // These run on every call, not just the first, so asking for the instance also shows the
    // window, even after the user has closed it.
    controller->m_window->show();
    controller->m_window->raise();
    return *controller;
}

int NBLittleHelperInfoWindowController::madeCount()
{
    return s_infoWindowsMade;
}
