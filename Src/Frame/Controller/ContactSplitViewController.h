/*
 * Holds the contacts column and its information pane and places them by hand in resizeEvent,
 * without a Qt layout.
 */
#pragma once

#include <QtWidgets/QWidget>

class ContactInfoViewController;
class ContactViewController;

// The contacts tab: the left column of pages, 250 wide, beside the information pane.
class ContactSplitViewController : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 250;
    static constexpr int kPaneMinimumWidth = 600;

    explicit ContactSplitViewController(QWidget* parent = nullptr);

    void viewDidLoad();

    ContactViewController* contactVC() const { return m_contactVC; }
    ContactInfoViewController* infoVC() const { return m_infoVC; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ContactInfoViewController* m_infoVC = nullptr;
    // Takes m_infoVC in its constructor, so it must be made second; Qt deletes both as children of
    // this widget.
    ContactViewController* m_contactVC = nullptr;
};
