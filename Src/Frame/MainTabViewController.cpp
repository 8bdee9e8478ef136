#include "Frame/MainTabViewController.h"

#include "Frame/Controller/ContactSplitViewController.h"
#include "Message/Main/Controller/MainSplitViewController.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

MainTabViewController::MainTabViewController(QWidget* parent) : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("MainTabVC"));
    viewDidLoad();
}

QWidget* MainTabViewController::makePage(const QString& identifier, QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(identifier);
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, QColor(247, 247, 247));
    page->setPalette(palette);
    return page;
}

void MainTabViewController::viewDidLoad()
{
    addWidget(new MainSplitViewController(this));
    addWidget(new ContactSplitViewController(this));
    setCurrentIndex(0);
}

void MainTabViewController::setSelectedTabViewItemIndex(int index)
{
    if (index >= 0 && index < count())
        setCurrentIndex(index);
}
