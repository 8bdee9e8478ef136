/*
 * Keeps a source list and a stack of panes in step by row number. The constructor adds labels and
 * panes in the same order, so a row serves directly as the stack index. The default, recent and
 * camera panes load when they are made, while the file pane loads on each selection of its row. A
 * pane that has set an avatar, or asks to close, closes the whole window.
 */
#include "UserInfo/Controller/CustomAvatarWindowController.h"

#include "UserInfo/Controller/CustomAvatarDefaultViewController.h"

#include <QtWidgets/QListWidget>
#include <QtWidgets/QStackedWidget>

CustomAvatarWindowController::CustomAvatarWindowController(unsigned avatarType,
                                                           const std::shared_ptr<AppGroup>& group)
    : QWidget(nullptr, Qt::Window), m_avatarType(avatarType), m_group(group),
      m_table(new QListWidget(this)), m_tabs(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("CustomAvatarWindowController"));
    setWindowTitle(avatarType == 2 ? QStringLiteral("更换群头像") : QStringLiteral("自定义头像"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(480, 360);
    m_table->setObjectName(QStringLiteral("changeTable"));
    m_table->setGeometry(0, 0, 120, 360);
    m_table->setStyleSheet(QStringLiteral("QListWidget { border: none; background: rgb(240, 240, "
                                          "240); font-size: 14px; } QListWidget::item { height: "
                                          "30px; padding-left: 5px; }"));
    m_tabs->setObjectName(QStringLiteral("avatarTabView"));
    m_tabs->setGeometry(120, 0, 360, 360);
    if (avatarType == 1) {
        m_dataItems = {QStringLiteral("默认"), QStringLiteral("最近使用"), QStringLiteral("摄像头"),
                       QStringLiteral("其他")};
        m_defaultWindow = addPane(1);
        m_recentWindow = addPane(2);
        m_cameraWindow = addPane(3);
        m_localView = addPane(0);
        // Selecting row 3 (其他) from code goes through currentRowChanged like a click, so the file
        // pane is both shown and loaded.
        connect(m_cameraWindow, &CustomAvatarDefaultViewController::otherSourceRequested, this,
                [this] { m_table->setCurrentRow(3); });
    } else if (avatarType == 2) {
        m_dataItems = {QStringLiteral("默认"), QStringLiteral("其他")};
        m_defaultWindow = addPane(1);
        m_localView = addPane(0);
    }
    m_table->addItems(m_dataItems);
    connect(m_table, &QListWidget::currentRowChanged, this,
            [this](int row) { tableViewSelectionDidChange(row); });
    if (!m_dataItems.isEmpty()) {
        // Row 0 is already loaded by addPane and is the stack's first page, so the initial
        // selection only needs highlighting.
        m_table->blockSignals(true);
        m_table->setCurrentRow(0);
        m_table->blockSignals(false);
    }
}

// Reads m_group, m_avatarType and m_tabs, so these must be set first. The stack becomes the pane's
// parent and deletes it.
CustomAvatarDefaultViewController* CustomAvatarWindowController::addPane(int source)
{
    auto* pane = new CustomAvatarDefaultViewController;
    pane->setMyGroup(m_group);
    m_tabs->addWidget(pane);
    // The file pane loads when its row is chosen: choosing opens the file panel.
    if (source != 0)
        pane->loadDataWithType(source, m_avatarType);
    connect(pane, &CustomAvatarDefaultViewController::closeRequested, this, &QWidget::close);
    connect(pane, &CustomAvatarDefaultViewController::avatarChanged, this, &QWidget::close);
    return pane;
}

void CustomAvatarWindowController::tableViewSelectionDidChange(int row)
{
    // The list reports row -1 when nothing is selected.
    if (row < 0 || row >= m_tabs->count())
        return;
    m_tabs->setCurrentIndex(row);
    if (m_avatarType == 1 && row == 2)
        m_cameraWindow->selectCamera();
    else if (m_avatarType == 1 && row == 3)
        m_localView->loadDataWithType(4, 1);
    else if (m_avatarType == 2 && row == 1)
        m_localView->loadDataWithType(4, 2);
}
