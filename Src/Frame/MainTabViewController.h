#pragma once

#include <QtWidgets/QStackedWidget>

// The main window's tabs without a tab bar: 0 the messages tab, 1 the contacts tab.
class MainTabViewController : public QStackedWidget
{
    Q_OBJECT
public:
    explicit MainTabViewController(QWidget* parent = nullptr);

    void viewDidLoad();
    int selectedTabViewItemIndex() const { return currentIndex(); }
    void setSelectedTabViewItemIndex(int index);

    // Stands for a page of a later window until that page is built: `identifier` names it.
    static QWidget* makePage(const QString& identifier, QWidget* parent);
};
