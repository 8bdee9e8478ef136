/*
 * Builds a pane of two tabs, one for the password and one for the bound phone, and fits the
 * surrounding window to the tab chosen. Each form sits in a plain page widget whose layout
 * stretches it over the page. A tab change arrives as an index, and the label found there picks
 * the height.
 */
#include "Setting/NBSetViewController.h"

#include "Setting/NBModifyPasswordViewController.h"
#include "Setting/NBModifyPhoneViewController.h"

#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

NBSetViewController::NBSetViewController(QWidget* parent) : AppViewController(parent)
{
    setObjectName(QStringLiteral("SettingSetVCID"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 0);
    m_setTabView = new QTabWidget(this);
    m_setTabView->setObjectName(QStringLiteral("setTabView"));
    m_setTabView->setDocumentMode(true);
    layout->addWidget(m_setTabView);
    addTabviewItems();
    // Connected after the tabs are added, because adding the first tab already emits
    // currentChanged.
    connect(m_setTabView, &QTabWidget::currentChanged, this,
            [this](int index) { tabViewDidSelectTabViewItem(index); });
}

void NBSetViewController::addTabviewItems()
{
    auto* password = new QWidget;
    password->setObjectName(QStringLiteral("1"));
    auto* phone = new QWidget;
    phone->setObjectName(QStringLiteral("2"));
    m_passWordVC = new NBModifyPasswordViewController(password);
    m_phoneVC = new NBModifyPhoneViewController(phone);
    for (auto [item, pane] : {std::pair<QWidget*, QWidget*>{password, m_passWordVC},
                              std::pair<QWidget*, QWidget*>{phone, m_phoneVC}}) {
        auto* fill = new QVBoxLayout(item);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(pane);
    }
    m_setTabView->addTab(password, QStringLiteral("修改密码"));
    m_setTabView->addTab(phone, QStringLiteral("修改绑定手机"));
}

void NBSetViewController::tabViewDidSelectTabViewItem(int index)
{
    // window() returns this pane itself while it has no parent, and then there is nothing to
    // resize.
    QWidget* host = window();
    if (!host || host == this)
        return;
    // The texts compared below must match those given to addTab, or the height stays as it was.
    const QString label = m_setTabView->tabText(index);
    int height = 0;
    if (label == QStringLiteral("修改密码"))
        height = kPasswordHeight;
    else if (label == QStringLiteral("修改绑定手机"))
        height = kPhoneHeight;
    else
        return;
    // Qt's origin is the top-left corner: keeping it keeps the top edge where it was, which is
    // what moving the bottom-left origin by the height's change does.
    const int width = host->width();
    // Both limits move with the size: the account window is fixed at 300, so resize() alone could
    // not bring it to 255.
    host->setMinimumSize(width, height);
    host->setMaximumSize(width, height);
    host->resize(width, height);
}
