/*
 * Builds the two halves of the contacts tab once, at construction, and places them side by side
 * again on each resize.
 */
#include "Frame/Controller/ContactSplitViewController.h"

#include "Base/Views/AppLineView.h"
#include "Frame/Controller/ContactInfoViewController.h"
#include "Frame/Controller/ContactViewController.h"

ContactSplitViewController::ContactSplitViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ContactID"));
    viewDidLoad();
}

void ContactSplitViewController::viewDidLoad()
{
    // The pane is made first: the column hands it to its pages as it builds them.
    m_infoVC = new ContactInfoViewController(this);
    m_contactVC = new ContactViewController(m_infoVC, this);
    m_infoVC->setMinimumWidth(kPaneMinimumWidth);
}

void ContactSplitViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int column = qMin(kColumnWidth, width());
    m_contactVC->setGeometry(0, 0, column, height());
    // At width 900 the column gets 250 and the pane starts at 251 with 649; the one pixel between
    // stays free. Below 851 the pane's minimum width of 600 wins and its right part is clipped.
    m_infoVC->setGeometry(column + 1, 0, qMax(0, width() - column - 1), height());
}
