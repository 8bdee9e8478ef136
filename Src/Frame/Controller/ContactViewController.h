#pragma once

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

class AppView;
class ContactInfoViewController;
class ContactPage;
class MainSideButton;
class QStackedWidget;

// The contacts tab's left column: a header of page buttons over the pages (organisations,
// friends, groups). The button of the page shown is on and disabled.
class ContactViewController : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeadHeight = 50;

    ContactViewController(ContactInfoViewController* infoVC, QWidget* parent = nullptr);

    void viewDidLoad();
    // Creates the page of each tab item: "1" the organisation page, "2" the friends page, any
    // other the group page. A page that no window provides yet gets no item and no button.
    void addTabItemsView();
    void btnClick(MainSideButton* button);
    // After a forced sign-out: back to the organisation page, every page reloaded.
    void viewWillAppear();

    AppView* headView = nullptr;
    MainSideButton* orgBtn = nullptr;
    MainSideButton* groupBtn = nullptr;
    MainSideButton* friendBtn = nullptr;
    QStackedWidget* tabView = nullptr;
    MainSideButton* previousBtn = nullptr;
    QWidget* orgVC = nullptr;
    QWidget* groupVC = nullptr;
    QWidget* friendVC = nullptr;
    ContactInfoViewController* infoVC = nullptr;

    // The identifiers of the tab items, in order.
    QStringList tabItemIdentifiers() const { return m_identifiers; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void addItem(const QString& identifier, QWidget* page, MainSideButton* button);
    void layoutHead();

    QStringList m_identifiers;
};
